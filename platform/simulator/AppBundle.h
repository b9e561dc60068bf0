#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace lumvane::platform {

// An app as its folder `Name.app` describes it: the Info.plist keys the device and the tools use,
// and the QML file that is its entry point. Thread rule: a plain value.
struct AppBundle {
    std::string path;                         // the Name.app folder
    std::string identifier;                   // CFBundleIdentifier
    std::optional<std::string> displayName;   // CFBundleDisplayName
    std::optional<std::string> name;          // CFBundleName
    std::optional<std::string> shortVersion;  // CFBundleShortVersionString
    std::optional<std::string> version;       // CFBundleVersion
    std::string entryPoint;                   // CFBundleExecutable: the QML file, "main.qml" when absent
    // The app groups it shares data through ("com.apple.security.application-groups").
    std::vector<std::string> groups;

    // What the device shows under the icon: the display name, else the name, else the identifier.
    std::string shownName() const;
    // The executable's name as the device's processes name it: the folder's name without ".app".
    std::string processName() const;

    // Reads the bundle at `path` (an "X.app" folder). Fails with the text the caller sees when the
    // folder is not an app: no readable Info.plist, no identifier, or an entry point outside it.
    static core::Result<AppBundle, std::string> read(const std::string& path);
};

}  // namespace lumvane::platform
