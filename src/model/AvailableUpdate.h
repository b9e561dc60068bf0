#pragma once

#include <string>

namespace lumvane::shell {

// An update that a scheduled check found, as the toolbar, the tray and the notice name it. A plain value.
struct AvailableUpdate {
    std::string version;  // the display version, such as "1.4"
    std::string build;    // the build, such as "140"

    // "version (build)", as the menus show it.
    std::string title() const { return version + " (" + build + ")"; }
    bool operator==(const AvailableUpdate&) const = default;
};

}  // namespace lumvane::shell
