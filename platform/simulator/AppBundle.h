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

    // What would make the device's service run code the bundle brings, or load files from outside
    // it: apps here are QML run inside the service, as the service's own user.
    struct NativeCode {
        enum class Kind {
            executable,    // a file in the machine's executable format (a shared object or program)
            plugin,        // a qmldir "plugin" line, which loads a shared object by name
            leavesBundle,  // an import or a qmldir path that is absolute, a URL, or leads out
        };
        Kind kind = Kind::executable;
        std::string item;  // the file's path below the bundle folder
    };
    // The first such file found below the bundle folder at `path`, links not followed; none when
    // there is none. Looks at the first bytes of every file, the lines of every "qmldir", and the
    // import lines of every ".qml" and ".js" file. Blocking.
    static std::optional<NativeCode> findNativeCode(const std::string& path);
};

}  // namespace lumvane::platform
