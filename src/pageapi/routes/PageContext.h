#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "access/VideoHolder.h"
#include "platform/defaults/Defaults.h"
#include "simulators/Simulator.h"

namespace lumvane::feeds {
class SimulatorFeeds;
}

namespace lumvane::pageroutes {

// A recording of a simulator as one holder sees it. Keys whose value is empty are left out.
struct RecordingState {
    std::optional<std::int64_t> seconds;  // whole seconds since the shown recording started
    std::optional<std::string> holder;    // the name of who started the shown recording
    bool isMine = false;                  // the asking holder started the shown recording
    std::optional<std::string> readyID;   // the asking holder's saved movie, upper-case UUID text

    bool operator==(const RecordingState&) const = default;
    // {"seconds"?, "holder"?, "isMine", "readyID"?}.
    nlohmann::ordered_json json() const;
};

// An app installed in a simulator.
struct OpenApp {
    std::string identifier;
    std::string name;
    std::string version;
    std::string build;
    std::string bundlePath;

    bool operator==(const OpenApp&) const = default;
    // {"identifier", "name", "version", "build", "bundlePath"}.
    nlohmann::ordered_json json() const;
};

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
