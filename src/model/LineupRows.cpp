/*
 * Flattens a lineup into one list of rows in display order: each section's title, its simulators,
 * each followed by its people, and last the `elsewhere` people under a title of their own.
 */
#include "model/LineupRows.h"

#include "access/Access.h"
#include "texts/LineupTexts.h"

namespace lumvane::shell {
namespace {

constexpr std::chrono::seconds kTouchIsRecent{2};

LineupRow personRow(const Presence& presence, bool isElsewhere) {
    LineupRow row;
    row.kind = LineupRow::Kind::person;
    row.title = access::displayName(presence.access);
    row.presence = presence;
    row.isElsewhere = isElsewhere;
    return row;
}

}  // namespace

std::vector<LineupRow> lineupRows(const StageLineup& lineup) {
    std::vector<LineupRow> rows;
    for (const auto& section : lineup.sections()) {
        const std::string family(simulators::rawText(section.family));
        rows.push_back({.kind = LineupRow::Kind::groupTitle, .title = family, .family = family});
        // An empty section still gives two rows, its title and this message. A section with one
        // simulator and two people gives four: title, simulator with `connected` 2, and two person
        // rows.
        if (section.entries.empty()) {
            rows.push_back({.kind = LineupRow::Kind::noneBooted,
                            .title = texts::stage_lineup_msg_none_booted(family).text(),
                            .family = family});
        }
        for (const auto& entry : section.entries) {
            rows.push_back({.kind = LineupRow::Kind::simulator,
                            .title = entry.simulator.name,
                            .detail = entry.simulator.system,
                            .simulatorID = entry.simulator.identifier,
                            .family = family,
                            .connected = static_cast<std::int64_t>(entry.presences.size())});
            for (const auto& presence : entry.presences)
                rows.push_back(personRow(presence, false));
        }
    }
    // Without anyone elsewhere the title is left out too.
    if (!lineup.elsewhere.empty()) {
        rows.push_back({.kind = LineupRow::Kind::groupTitle,
                        .title = texts::stage_lineup_section_simulator_off().text(),
                        .isElsewhere = true});
        for (const auto& presence : lineup.elsewhere)
            rows.push_back(personRow(presence, true));
    }
    return rows;
}

bool touchedRecently(const access::Lease& lease, core::WallTime now) {
    // The bound is strict: a touch 1.9 seconds ago is recent, one exactly 2 seconds ago is not. A
    // lease without a touch is never recent.
    return lease.lastTouch && now - *lease.lastTouch < kTouchIsRecent;
}

}  // namespace lumvane::shell
