#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/ModelPorts.h"

namespace lumvane::shell {

// The login item as the desktop keeps it: an autostart entry, a copy of the application's
// installed desktop file in $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) whose Exec line
// starts the running program, wherever it was installed. Present and not hidden, the application
// opens at login. Main executor; the file work is small and local.
class AutostartLoginItem final : public LoginItem {
  public:
    // `installedEntry`: the application's desktop file, e.g. /usr/share/applications/lumvane.desktop;
    // the entry keeps its file name. `program`: the absolute path the entry starts; empty keeps the
    // installed Exec line. `showFolder` opens a folder for the user.
    AutostartLoginItem(std::string installedEntry, std::string program,
                       std::function<void(const std::string& folder)> showFolder);

    // The autostart folder of the user.
    static std::string autostartFolder();

    // Enabled while the entry exists and is not hidden; notFound while neither it nor the
    // installed desktop file exists.
    LoginItemStatus status() const override;
    // On: copies the installed desktop file in, starting `program`; off: removes the entry.
    std::optional<LoginItemError> change(bool on) override;
    void openSettings() override;

  private:
    std::string entryPath() const;

    std::string installedEntry_;
    std::string program_;
    std::function<void(const std::string&)> showFolder_;
};

}  // namespace lumvane::shell
