#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "core/Device.h"

namespace lumvane::access {

using core::Device;

// A point of the screen a holder touched.
struct TouchPoint {
    double across = 0;
    double down = 0;

    bool operator==(const TouchPoint&) const = default;
};

// The one browser (or agent) that currently holds an access. Kept in memory only. A plain value.
struct Lease {
    std::string browserID;
    std::string address;
    std::string browser;
    core::WallTime since;
    core::WallTime lastSeen;    // its latest admitted request
    core::WallTime lastActive;  // its latest activity (input, interaction)
    std::optional<core::WallTime> lastTouch;
    std::optional<TouchPoint> lastTouchPoint;
    std::optional<std::string> lastTouchDeviceID;
    bool isAgent = false;
    std::int64_t session = 0;              // the number of the session it began, from 1 in each run
    std::optional<core::WallTime> leftAt;  // when its page said goodbye

    bool operator==(const Lease&) const = default;

    Device device() const { return {browser, address}; }
};

// The unknown tokens counted for one address key: how many, and the newest.
struct InvalidAttempts {
    std::int64_t count = 0;
    core::WallTime last;

    bool operator==(const InvalidAttempts&) const = default;
};

}  // namespace lumvane::access
