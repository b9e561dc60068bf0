#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumvane::panels {

// One item dropped on the Open app tab, as the window read it.
struct DroppedItem {
    bool isLocalFile = false;  // a file:// address on this computer
    std::string path;          // the local path, or the address's path for anything else
};

// What a drop does: install the build at `installPath`, say that the first item (its last path
// component in `notAppName`) is not an app, or clear the message when nothing was dropped.
struct DropOutcome {
    std::optional<std::string> installPath;
    std::optional<std::string> notAppName;
};

// The first local item whose extension is exactly "app" (a trailing slash allowed, "APP" is not
// one) is installed; an address of another kind is never installed.
DropOutcome acceptDrop(const std::vector<DroppedItem>& items);

// The last path component, a trailing slash ignored: "Foo.app" of "/tmp/Foo.app/".
std::string lastPathComponent(std::string path);
// The build's name without its extension: "Foo" of "/tmp/Foo.app".
std::string buildName(const std::string& path);

}  // namespace lumvane::panels
