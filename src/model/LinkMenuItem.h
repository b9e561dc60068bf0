#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/Access.h"
#include "simulators/Simulator.h"

namespace lumvane::shell {

// One entry of the copy-link menus (the tray menu and the application menu). A plain value.
struct LinkMenuItem {
    access::Uuid id;    // the access's id
    std::string title;  // display name · simulator · type label

    bool operator==(const LinkMenuItem&) const = default;

    // The entry of `access`. Its simulator part is "stage_msg_default_simulator" for an access
    // that follows the stage, the name of its fixed simulator in `listing` (booted or not), or
    // "stage_msg_simulator_deleted" when that simulator is missing or there is no listing yet.
    static LinkMenuItem make(const access::Access& access,
                             const std::optional<std::vector<simulators::Simulator>>& listing);
};

// Joins parts with " · " (a space, a middle dot, a space), the separator of every such line.
std::string joinedWithDots(const std::vector<std::string>& parts);

}  // namespace lumvane::shell
