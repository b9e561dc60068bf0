#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "platform/simulator/AppBundle.h"

namespace lumvane::platform {

// The apps installed on one device and what the device keeps for them, all in its data folder:
//   Containers/Bundle/Application/<UUID>/X.app   one folder per install
//   Containers/Data/Application/<UUID>           the app's data container
//   Containers/Shared/AppGroup/<UUID>            one per app group
//   Library/MobileInstallation/apps.json         which folder is whose, and the permissions
//   Media/DCIM/100APPLE/IMG_<n>.<ext>            the photo library
// Permissions are the privacy services of `kPrivacyServices` plus "notifications", the permission
// to show notifications, which the device grants through the same privacy command; "all" names
// every one of them. Every change is written before it is reported done. Thread rule: one thread.
class DeviceApps {
  public:
    explicit DeviceApps(std::string dataPath);

    // The services a privacy command names ("all" among them).
    static const std::vector<std::string_view>& privacyServices();

    // Copies the app folder `source` (an "X.app" folder) into a new install folder, replacing an
    // earlier install of the same identifier but keeping its data. Fails with the text the caller
    // sees; nothing changes then.
    core::Result<AppBundle, std::string> install(const std::string& source);
    // Removes the app, its data container and its permissions. Fails when it is not installed.
    core::Status<std::string> uninstall(const std::string& identifier);

    std::vector<AppBundle> installed() const;
    std::optional<AppBundle> find(const std::string& identifier) const;

    // The app's data container, made when missing; nothing when the app is not installed.
    std::optional<std::string> dataContainer(const std::string& identifier);
    // The app's groups and their containers (made when missing), in the order its bundle names them.
    std::vector<std::pair<std::string, std::string>> groupContainers(const std::string& identifier);
    // The container a defaults command names: an app's data container or an app group's container.
    std::optional<std::string> containerNamed(const std::string& name);

    // `action` is "grant", "revoke" or "reset"; `service` one of privacyServices() or
    // "notifications". Fails with the text the caller sees.
    core::Status<std::string> changePrivacy(std::string_view action, std::string_view service,
                                            const std::string& identifier);
    bool notificationsAllowed(const std::string& identifier) const;

    // Adds a photo or video to the library. Fails with the text the caller sees.
    core::Status<std::string> addMedia(const std::string& file);
    // The library's files, oldest first.
    std::vector<std::string> media() const;

  private:
    struct Record {
        std::string bundleFolder;  // Containers/Bundle/Application/<UUID>
        std::string dataFolder;    // Containers/Data/Application/<UUID>, or empty until first asked
        std::map<std::string, bool> permissions;
    };
    void load();
    core::Status<std::string> save() const;

    std::string dataPath_;
    std::map<std::string, Record> apps_;
    std::map<std::string, std::string> groups_;  // group identifier -> its container
};

}  // namespace lumvane::platform
