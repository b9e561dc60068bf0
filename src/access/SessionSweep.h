#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/Access.h"
#include "access/Lease.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"

namespace lumvane::access {

class AccessRegistry;

// The once-a-second sweep of the session loop: ends the leases of pages that went away, closes
// what ended sessions left open, ends the leases of expired accesses and idle holders, and
// closes what those left open. Takes the registry's lock only inside the registry's calls; the
// registry's feeds and recordings are called outside it. Thread-safe; `registry` is borrowed.
void sweepSessions(AccessRegistry& registry);

// The first half of the sweep: stale leases end, then the holders without a lease whose pages
// (or unusable recordings) are still open are logged and closed.
void closeLeftOpen(AccessRegistry& registry, const std::set<VideoHolder>& connected,
                   const std::set<VideoHolder>& recording);

// Closes in the registry's feeds and recordings what the holders' ended sessions left open; with
// an access id, also every other holder of that access with its simulator choices and pins. Takes
// no registry lock; never call it under one.
void closeEndedSessions(AccessRegistry& registry, const std::vector<VideoHolder>& holders,
                        const std::optional<Uuid>& accessID);

// For the page status: the whole seconds before the holder's access goes idle (none without a
// lease), and who else touched the simulator `deviceID` less than 2 s ago (the newest). Takes
// copies of the registry's accesses and leases read under its lock.
struct IdleAndToucher {
    std::optional<std::int64_t> secondsBeforeIdle;
    std::optional<std::pair<std::string, core::WallTime>> toucher;
};
IdleAndToucher idleSecondsAndToucher(const VideoHolder& holder, const std::string& deviceID,
                                     const std::vector<Access>& accesses, const std::map<Uuid, Lease>& leases,
                                     std::int64_t idleMinutes, core::WallTime now);

}  // namespace lumvane::access
