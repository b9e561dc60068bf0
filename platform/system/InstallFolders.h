#pragma once

#include <string>

namespace lumvane::platform {

// Where a program of Lumvane finds the files it ships with. An installed copy lays them out
// around its programs, as `cmake --install` does under any prefix:
//   <prefix>/bin/lumvane                               the application
//   <prefix>/libexec/lumvane/clippen                   the pasteboard tool
//   <prefix>/lib/lumvane/platform-root                 the simulator runtime
//   <prefix>/share/lumvane                             the web page, its texts and icons, the credits
//   <prefix>/share/applications/lumvane.desktop        the desktop entry
// A build folder holds a file "lumvane-build-folders" that names its folders instead, one
// "name=path" a line (names: "resources", "platform-root", "desktop-entry"); a program inside the
// build folder, however deep, finds it in its own folder or one above it.
struct InstallFolders {
    std::string program;       // the program itself, absolute with its links resolved
    std::string resources;     // "web/", "texts/plurals/", "credits/"
    std::string platformRoot;  // the root the simulator runtime's Mac paths live under
    std::string desktopEntry;  // the application's desktop file
};

// The name of the build folder's file that names its folders.
inline constexpr const char* kBuildFoldersFile = "lumvane-build-folders";

// The folders of the copy `executable` (an absolute path with its links resolved) belongs to. A
// name the build folder's file leaves out keeps its installed place. Reads a few small files.
InstallFolders installFoldersOf(const std::string& executable);

// The folders of the running program's copy (found from /proc/self/exe), found once per
// process. Thread-safe.
const InstallFolders& installFolders();

}  // namespace lumvane::platform
