/*
 * Builds the lineup in two passes: presences are first filed in a hash map under the identifier of
 * the simulator they show, then the sorted simulators are walked, pick up their presences and are
 * cut into family runs. The lookups scan those runs front to back and hand out copies. A finished
 * lineup does not follow later changes of the presences, so a change needs a new call of make.
 */
#include "model/StageLineup.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace lumvane::shell {

using simulators::Simulator;
using simulators::SimulatorFamily;

StageLineup StageLineup::make(const std::vector<Simulator>& simulators,
                              const std::vector<Presence>& presences, const ChosenSimulator& chosen) {
    // Without this check a presence whose simulator was not given would sit in `placed` under a
    // key the second pass never looks up, and so vanish from the lineup.
    std::unordered_set<std::string> given;
    for (const auto& simulator : simulators)
        given.insert(simulator.identifier);

    StageLineup lineup;
    std::unordered_map<std::string, std::vector<Presence>> placed;
    for (const auto& presence : presences) {
        std::optional<Simulator> shown;
        // An empty std::function throws when called, hence the test.
        if (chosen)
            shown = chosen(holderFor(presence.access, presence.lease));
        if (shown && given.contains(shown->identifier))
            placed[shown->identifier].push_back(presence);
        else
            lineup.elsewhere.push_back(presence);
    }

    lineup.simulators = simulators;
    // Stable, so simulators that sortsBefore ranks equal keep their given order.
    std::stable_sort(lineup.simulators.begin(), lineup.simulators.end(),
                     [](const Simulator& a, const Simulator& b) { return a.sortsBefore(b); });
    for (const auto& simulator : lineup.simulators) {
        Entry entry{simulator, {}};
        if (auto found = placed.find(simulator.identifier); found != placed.end())
            entry.presences = found->second;
        // Only the last run is compared, so the grouping relies on the sort: iPhone, iPhone, iPad
        // makes two runs, with two entries and one.
        if (lineup.families.empty() || lineup.families.back().family != simulator.family)
            lineup.families.push_back({simulator.family, {}});
        lineup.families.back().entries.push_back(std::move(entry));
    }
    return lineup;
}

const StageLineup& StageLineup::empty() {
    // Built once on first use, even with several threads calling; callers may keep the reference.
    static const StageLineup lineup = make({}, {}, nullptr);
    return lineup;
}

std::vector<Presence> StageLineup::presences(const std::optional<std::string>& simulatorID) const {
    if (!simulatorID)
        return {};
    for (const auto& family : families) {
        for (const auto& entry : family.entries) {
            if (entry.simulator.identifier == *simulatorID)
                return entry.presences;
        }
    }
    return {};
}

std::optional<std::string> StageLineup::simulatorID(const access::Uuid& accessID) const {
    for (const auto& family : families) {
        for (const auto& entry : family.entries) {
            const bool listed =
                std::any_of(entry.presences.begin(), entry.presences.end(),
                            [&](const Presence& presence) { return presence.id() == accessID; });
            if (listed)
                return entry.simulator.identifier;
        }
    }
    return std::nullopt;
}

std::array<StageLineup::Section, 3> StageLineup::sections() const {
    std::array<Section, 3> sections{Section{SimulatorFamily::iPhone, {}}, Section{SimulatorFamily::iPad, {}},
                                    Section{SimulatorFamily::appleWatch, {}}};
    for (auto& section : sections) {
        const auto run = std::find_if(families.begin(), families.end(),
                                      [&](const Family& family) { return family.family == section.family; });
        if (run != families.end())
            section.entries = run->entries;
    }
    return sections;
}

}  // namespace lumvane::shell
