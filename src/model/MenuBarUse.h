#pragma once

#include <cstdint>
#include <string>

#include "access/Access.h"

namespace lumvane::shell {

// One line of the tray menu about a person using a simulator. A plain value; the model's refresh
// builds the lines.
struct MenuBarUse {
    access::Uuid id;   // the access whose holder the line tells of
    std::string line;  // finished and localised

    bool operator==(const MenuBarUse&) const = default;
};

// The one-line sharing status of the menus: "menu_bar_msg_sharing_use" with `count` while
// sharing, "common_msg_not_sharing" (whatever the count) while not. The caller decides what the
// count counts.
std::string sharingStatusLine(bool isSharing, std::int64_t count);

}  // namespace lumvane::shell
