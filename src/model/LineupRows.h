#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "model/StageLineup.h"

namespace lumvane::shell {

// One row of the lineup sidebar's list, in the order the list shows them.
struct LineupRow {
    enum class Kind {
        groupTitle,  // a section's title: a family's raw name, or the simulator-off section's title
        simulator,   // a booted simulator; the only kind that can be selected
        person,      // someone watching the simulator above, or whose simulator is off
        noneBooted,  // the text of a family with no booted simulator
    };

    Kind kind = Kind::groupTitle;
    std::string title;        // the group title, the none-booted text, the simulator's or person's name
    std::string detail;       // the simulator's system; empty for the other kinds
    std::string simulatorID;  // simulator rows
    std::string family;       // the family's raw name, for the group, its simulators and its none-booted text
    std::int64_t connected = 0;        // simulator rows: the people watching it
    std::optional<Presence> presence;  // person rows
    bool isElsewhere = false;          // rows of the simulator-off section

    bool operator==(const LineupRow&) const = default;
};

// The lineup as the sidebar lists it: the iPhone, iPad and Apple Watch sections, always, each with
// its simulators (every one followed by the people watching it) or the family's "none booted"
// text; then, only when somebody's simulator is off, the simulator-off section with those people.
// Texts in the current language.
std::vector<LineupRow> lineupRows(const StageLineup& lineup);

// Whether the lease's holder touched a simulator less than two seconds before `now`, whichever
// simulator it was (a touch dated after `now` counts).
bool touchedRecently(const access::Lease& lease, core::WallTime now);

}  // namespace lumvane::shell
