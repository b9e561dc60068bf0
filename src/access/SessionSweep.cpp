/*
 * Ends sessions that went stale or idle, closes what they left open, and works out the idle time
 * and the latest other toucher for the page status. A sweep first closes holders left without a
 * lease, then ends idle sessions and closes theirs. Both steps finish in closeEndedSessions, which
 * skips the feeds or the recordings when either is not installed.
 */
#include "access/SessionSweep.h"

#include <algorithm>

#include "access/AccessRegistry.h"
#include "access/SimulatorFeedsService.h"
#include "base/Log.h"

namespace lumvane::access {

namespace {

std::string nameOf(const std::unordered_map<Uuid, std::string, UuidHash>& names, const VideoHolder& holder) {
    // An access may have no entry in the names; the log line then shows "?" in its place.
    auto found = names.find(holder.accessID);
    return found == names.end() ? std::string("?") : found->second;
}

}  // namespace

void closeEndedSessions(AccessRegistry& registry, const std::vector<VideoHolder>& holders,
                        const std::optional<Uuid>& accessID) {
    const auto feeds = registry.feeds().get();
    const auto recordings = registry.recordings().get();
    for (const VideoHolder& holder : holders) {
        if (feeds) {
            // Access and browser must both match, so other browsers on the same access keep their
            // pages.
            feeds->dropHolders([&](const VideoHolder& candidate) { return candidate == holder; });
            feeds->forgetChoiceOfPinned(holder);
        }
        if (recordings)
            recordings->stopRecordingsHeldBy(holder);
    }
    if (accessID && feeds) {
        feeds->dropHolders([&](const VideoHolder& candidate) { return candidate.accessID == *accessID; });
        feeds->forgetAccess(*accessID);
    }
}

void closeLeftOpen(AccessRegistry& registry, const std::set<VideoHolder>& connected,
                   const std::set<VideoHolder>& recording) {
    // This comes before the query below, so that the query already sees the stale leases ended.
    registry.endStaleLeases(connected);
    const std::set<VideoHolder> open = registry.leftOpenHolders(connected, recording);
    if (open.empty())
        return;
    const auto names = registry.accessNames();
    for (const VideoHolder& holder : open) {
        core::log("closed what an ended session of " + nameOf(names, holder) + " left open");
    }
    closeEndedSessions(registry, std::vector<VideoHolder>(open.begin(), open.end()), std::nullopt);
}

void sweepSessions(AccessRegistry& registry) {
    const auto feeds = registry.feeds().get();
    const auto recordings = registry.recordings().get();
    // Overdue requests are answered before the connected holders are read, so the set reflects the
    // pruning.
    if (feeds)
        feeds->pruneViewers();
    const std::set<VideoHolder> connected = feeds ? feeds->connectedHolders() : std::set<VideoHolder>{};
    const std::set<VideoHolder> recording =
        recordings ? recordings->activeRecordingHolders() : std::set<VideoHolder>{};
    closeLeftOpen(registry, connected, recording);
    if (feeds)
        feeds->updateWatchers();
    // Read after the closing above rather than with the other sets, so it is current when idle
    // sessions end.
    const std::set<VideoHolder> uploading = feeds ? feeds->uploadingHolders() : std::set<VideoHolder>{};
    const auto ended = registry.endIdleSessions(uploading);
    if (ended.empty())
        return;
    const auto names = registry.accessNames();
    for (const VideoHolder& holder : ended) {
        core::log("ended a session of " + nameOf(names, holder));
        closeEndedSessions(registry, {holder}, std::nullopt);
    }
}

IdleAndToucher idleSecondsAndToucher(const VideoHolder& holder, const std::string& deviceID,
                                     const std::vector<Access>& accesses, const std::map<Uuid, Lease>& leases,
                                     std::int64_t idleMinutes, core::WallTime now) {
    using std::chrono::duration;
    using std::chrono::seconds;
    IdleAndToucher result;
    if (auto own = leases.find(holder.accessID); own != leases.end()) {
        // With 10 idle minutes and the last activity 125.5 s ago, 600 - 125.5 = 474.5 is cut to
        // 474. Past the limit the result stays at 0 instead of going negative.
        const double left =
            static_cast<double>(idleMinutes * 60) - duration<double>(now - own->second.lastActive).count();
        result.secondsBeforeIdle = static_cast<std::int64_t>(std::max(0.0, left));
    }
    const auto names = accessNamesByID(accesses);
    for (const auto& [accessID, lease] : leases) {
        // The holder's whole access is skipped, so a touch from another browser on that same
        // access is not reported.
        if (accessID == holder.accessID || lease.lastTouchDeviceID != deviceID || !lease.lastTouch)
            continue;
        if (!(now - *lease.lastTouch < seconds(2)))
            continue;
        // A lease whose access is not in the given list has no name to show and is passed over.
        auto name = names.find(accessID);
        if (name == names.end())
            continue;
        // The comparison is strict, so of two touches at the same moment the one with the lower
        // access id stays.
        if (!result.toucher || *lease.lastTouch > result.toucher->second)
            result.toucher = {{name->second, *lease.lastTouch}};
    }
    return result;
}

}  // namespace lumvane::access
