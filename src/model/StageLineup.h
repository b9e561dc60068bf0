#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Presence.h"
#include "simulators/Simulator.h"

namespace lumvane::shell {

// Which booted simulator a holder's page shows now, as the simulator feeds answer it; none when
// the page shows none. Called on the main executor; the feeds take their own lock.
using ChosenSimulator =
    std::function<std::optional<simulators::Simulator>(const access::VideoHolder& holder)>;

// The booted simulators in display order, grouped by device family, each with the people whose
// page shows it, and the people whose simulator is not among them. A plain value, compared field
// by field (presences by their own rule), so a lineup rebuilt a second later from the same people
// equals the published one.
struct StageLineup {
    // One simulator and the presences whose holder's page shows it, in the given order.
    struct Entry {
        simulators::Simulator simulator;
        std::vector<Presence> presences;

        bool operator==(const Entry&) const = default;
    };

    // A run of simulators of one family, in display order.
    struct Family {
        simulators::SimulatorFamily family = simulators::SimulatorFamily::iPhone;
        std::vector<Entry> entries;

        bool operator==(const Family&) const = default;
    };

    // One section of the lineup sidebar: a family and its entries, possibly none.
    struct Section {
        simulators::SimulatorFamily family = simulators::SimulatorFamily::iPhone;
        std::vector<Entry> entries;

        bool operator==(const Section&) const = default;
    };

    std::vector<Family> families;
    std::vector<simulators::Simulator> simulators;  // every given simulator, in the Simulator order
    std::vector<Presence> elsewhere;                // in the given order

    bool operator==(const StageLineup&) const = default;

    // Places each presence under the simulator that `chosen` names for its holder (`holderFor`)
    // when that simulator is one of `simulators`, else under `elsewhere`; then sorts the
    // simulators and groups them by family. Without `chosen` every presence is elsewhere.
    static StageLineup make(const std::vector<simulators::Simulator>& simulators,
                            const std::vector<Presence>& presences, const ChosenSimulator& chosen);

    // The lineup with nobody and nothing in it: the model's value before its first refresh.
    static const StageLineup& empty();

    // The presences of the first entry whose simulator is `simulatorID`; none for no identifier
    // or no such entry.
    std::vector<Presence> presences(const std::optional<std::string>& simulatorID) const;

    // The simulator of the first entry that lists a presence of `accessID`; none when no entry
    // does.
    std::optional<std::string> simulatorID(const access::Uuid& accessID) const;

    // Always three sections, iPhone, iPad, Apple Watch, each with the entries of the first family
    // run of that family (none when there is no such run).
    std::array<Section, 3> sections() const;
};

}  // namespace lumvane::shell
