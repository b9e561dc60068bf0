#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/Clock.h"

namespace lumvane::server {

// The time limits of every connection. A plain value.
struct IdleAllowance {
    double requestTimeout = 60;  // seconds for a request (head and body), an idle connection and a write
    std::chrono::nanoseconds watchEvery = std::chrono::seconds(5);
    std::int64_t slowestUploadBytesPerSecond = 65'536;
    const core::Clock* clock = &core::Clock::system();  // borrowed; outlives every connection

    static IdleAllowance standard() { return IdleAllowance{}; }
};

// The upload body being received; `upload` names its owner so that one upload's late end never
// clears another's progress. A plain value.
struct BodyProgress {
    std::uint64_t upload = 0;
    core::BootTime since{};
    std::int64_t length = 0;
    core::BootTime lastBytes{};
};

// What a connection is waiting for, each since when on the connection's clock. A plain value.
struct ConnectionTimes {
    std::optional<core::BootTime> waitingSince;  // for the next request's head
    std::optional<core::BootTime> writingSince;  // for the peer to take the bytes of a write
    std::optional<BodyProgress> body;            // for the rest of an upload
};

// Why the watcher ends a connection, or that it goes on.
enum class IdleVerdict {
    goesOn,          // nothing is late
    requestLate,     // the next request has not arrived whole within the request limit
    uploadTooSlow,   // an upload fell silent for the request limit or is slower than the slowest rate
    peerNotReading,  // a write has made no progress within the request limit
};

// The watcher's decision at `now`. Pure.
IdleVerdict judgeIdle(core::BootTime now, const ConnectionTimes& times, const IdleAllowance& allowance);

}  // namespace lumvane::server
