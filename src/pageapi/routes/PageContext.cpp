/*
 * Reads shared registry and feed state under short locks and gives callers copies or a plain yes
 * or no.
 */
#include "pageapi/routes/PageContext.h"

#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::pageroutes {

AccessesAndLeases copyAccessesAndLeases(access::AccessRegistry& registry) {
    // One lock covers both copies, so no change can fall between them.
    return registry.withLock([](const access::AccessRegistry::Locked& locked) {
        return AccessesAndLeases{locked.state().file.accesses, locked.state().leases};
    });
}

std::function<bool(const std::string& deviceID)> stageShowing(
    const std::shared_ptr<feeds::SimulatorFeeds>& feeds) {
    return [weakFeeds = std::weak_ptr(feeds)](const std::string& deviceID) {
        const auto registry = weakFeeds.lock();
        if (!registry)
            return false;
        // The stage's simulator is compared only while the stage is in view; having none means
        // false.
        const bool inView = registry->withState(
            [](const feeds::SimulatorFeeds::State& state) { return state.isStageInView; });
        if (!inView)
            return false;
        const auto stage = registry->stageSimulatorID();
        return stage && *stage == deviceID;
    };
}

}  // namespace lumvane::pageroutes
