#include "pageapi/routes/PageContext.h"

#include <nlohmann/json.hpp>

#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::pageroutes {

nlohmann::ordered_json RecordingState::json() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (seconds)
        json["seconds"] = *seconds;
    if (holder)
        json["holder"] = *holder;
    json["isMine"] = isMine;
    if (readyID)
        json["readyID"] = *readyID;
    return json;
}

nlohmann::ordered_json OpenApp::json() const {
    return nlohmann::ordered_json{{"identifier", identifier},
                                  {"name", name},
                                  {"version", version},
                                  {"build", build},
                                  {"bundlePath", bundlePath}};
}

AccessesAndLeases copyAccessesAndLeases(access::AccessRegistry& registry) {
    return registry.withLock([](const access::AccessRegistry::Locked& locked) {
        return AccessesAndLeases{locked.state().file.accesses, locked.state().leases};
    });
}

std::function<bool(const std::string& deviceID)> stageShowing(
    const std::shared_ptr<feeds::SimulatorFeeds>& feeds) {
    return [weakFeeds = std::weak_ptr(feeds)](const std::string& deviceID) {
        const auto feeds = weakFeeds.lock();
        if (!feeds ||
            !feeds->withState([](const feeds::SimulatorFeeds::State& state) { return state.isStageInView; }))
            return false;
        const auto stage = feeds->stageSimulatorID();
        return stage && *stage == deviceID;
    };
}

}  // namespace lumvane::pageroutes
