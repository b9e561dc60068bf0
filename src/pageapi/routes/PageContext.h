#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "access/VideoHolder.h"
#include "apps/OpenApp.h"
#include "pageapi/routes/RecordingState.h"
#include "platform/defaults/Defaults.h"
#include "simulators/Simulator.h"

namespace lumvane::feeds {
class SimulatorFeeds;
}

namespace lumvane::pageroutes {

using apps::OpenApp;

// What the page status and details read beyond the request and its feed. The functions may be
// empty: no stage function reads as "not in view", no recording function as no recording, no
// app function as no open app. Each function is thread-safe and waits only for short locks;
// `findOpenApp` may wait for its lookup.
struct PageContext {
    access::AccessRegistry& registry;    // borrowed; outlives every request
    const platform::Defaults& defaults;  // the owner's settings; borrowed
    // Whether the owner's stage is in view and shows the simulator `deviceID`.
    std::function<bool(const std::string& deviceID)> isStageShowing;
    // The recording of the simulator `deviceID` as `holder` sees it.
    std::function<std::optional<RecordingState>(const access::VideoHolder& holder,
                                                const std::string& deviceID)>
        recording;
    // The app open in the simulator.
    std::function<asio::awaitable<std::optional<OpenApp>>(simulators::Simulator simulator)> findOpenApp;
};

// The registry's accesses and leases, copied together under its lock.
struct AccessesAndLeases {
    std::vector<access::Access> accesses;
    std::map<access::Uuid, access::Lease> leases;
};
AccessesAndLeases copyAccessesAndLeases(access::AccessRegistry& registry);

// The stage as the feeds know it: in view and showing the simulator `deviceID`. Holds the
// registry weakly; once it is gone the stage is not in view.
std::function<bool(const std::string& deviceID)> stageShowing(
    const std::shared_ptr<feeds::SimulatorFeeds>& feeds);

}  // namespace lumvane::pageroutes
