// The marks of a lease while its session lasts, and the ends of sessions.
#include <algorithm>

#include "access/AccessRegistry.h"

namespace lumvane::access {

using core::WallTime;
using std::chrono::seconds;

namespace {

// Compared with a strict > in endStaleLeases: a lease last seen exactly 10 seconds ago is kept,
// one last seen 11 seconds ago ends.
constexpr auto kPageGone = seconds(10);
constexpr auto kGoodbyeGone = seconds(3);
constexpr auto kReturnMarkLife = seconds(30);

}  // namespace

// Takes no lock, so the caller must hold mutex_, and the pointer is good only until the lease is
// erased or the lock released. The browser is compared as well as the access: once another browser
// holds the access, a late call from the former holder finds nothing and cannot change the new
// holder's marks.
Lease* AccessRegistry::ownLease(const VideoHolder& holder) {
    auto found = state_.leases.find(holder.accessID);
    if (found == state_.leases.end() || found->second.browserID != holder.browserID)
        return nullptr;
    return &found->second;
}

void AccessRegistry::Locked::markActive(const std::set<VideoHolder>& holders, WallTime now) {
    for (const VideoHolder& holder : holders) {
        if (Lease* lease = registry_.ownLease(holder))
            lease->lastActive = now;
    }
}

// The time is read once, before the lock, so all these holders get the same lastActive.
void AccessRegistry::markActive(const std::set<VideoHolder>& holders) {
    const WallTime now = currentDate();
    withLock([&](Locked& locked) { locked.markActive(holders, now); });
}

// A touch also counts as activity and so puts off the idle end. A missing point or device
// overwrites the earlier one, so details of an older touch never stand beside the new time.
void AccessRegistry::noteTouch(const VideoHolder& holder, std::optional<TouchPoint> point,
                               std::optional<std::string> deviceID) {
    std::scoped_lock lock(mutex_);
    const WallTime now = currentDate();
    if (Lease* lease = ownLease(holder)) {
        lease->lastActive = now;
        lease->lastTouch = now;
        lease->lastTouchPoint = point;
        lease->lastTouchDeviceID = std::move(deviceID);
    }
}

// An expired access gives no session even while its lease is still in the table, where it stays
// until a sweep such as endIdleSessions removes it.
std::optional<std::int64_t> AccessRegistry::currentSession(const VideoHolder& holder,
                                                           std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    const Lease* lease = ownLease(holder);
    if (!lease)
        return std::nullopt;
    const Access* access = accessWithID(state_.file, holder.accessID);
    // Pause and sharing play no part: they end the lease themselves.
    if (!access || access->isExpired(now))
        return std::nullopt;
    return lease->session;
}

// Ends nothing itself: the mark is weighed by endStaleLeases, which leaves a few seconds for a new
// request to arrive.
void AccessRegistry::noteLeft(const VideoHolder& holder, std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    if (Lease* lease = ownLease(holder))
        lease->leftAt = now;
}

AccessRegistry::Holders AccessRegistry::Locked::endLease(const Uuid& accessID, SessionEnd why,
                                                         AfterSession after) {
    return registry_.endLease(accessID, why, after);
}

// The caller holds mutex_ and must save afterwards, since lastUsed in the file changes here, even
// when the access has no lease and the result is empty.
AccessRegistry::Holders AccessRegistry::endLease(const Uuid& accessID, SessionEnd why, AfterSession after) {
    if (Access* access = accessWithID(state_.file, accessID))
        access->lastUsed = currentDate();
    auto found = state_.leases.find(accessID);
    if (found == state_.leases.end())
        return {};
    // Moved out because browserID and isAgent are needed after the erase. accessID is read after
    // it too, so it must not refer to the key inside the table; the sweeps below pass ids from
    // copies of their own.
    const Lease lease = std::move(found->second);
    state_.leases.erase(found);
    VideoHolder holder{accessID, lease.browserID};
    switch (after.kind) {
        case AfterSession::Kind::returning:
            state_.returning.insert_or_assign(holder, after.date);
            break;
        case AfterSession::Kind::disconnected:
            state_.disconnected.insert(holder);
            break;
        case AfterSession::Kind::nothing:
            break;
    }
    // An agent's session ends with the quiet flag set.
    services_.activity.endSession(accessID, why, lease.isAgent);
    return {std::move(holder)};
}

void AccessRegistry::endStaleLeases(const std::set<VideoHolder>& connected, std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    std::set<Uuid> paused;
    for (const Access& access : state_.file.accesses) {
        if (access.isPaused)
            paused.insert(access.id);
    }
    // A paused access's holders keep their marks while the pause lasts.
    std::erase_if(state_.returning, [&](const auto& mark) {
        // A mark exactly 30 seconds old is dropped; one dated ahead of now has a negative age and
        // stays.
        return !paused.contains(mark.first.accessID) && !(now - mark.second < kReturnMarkLife);
    });
    // Ids are gathered first because endLease erases from the table this loop walks.
    std::vector<Uuid> stale;
    for (const auto& [accessID, lease] : state_.leases) {
        if (connected.contains(VideoHolder{accessID, lease.browserID}))
            continue;
        // A request admitted after the goodbye moves lastSeen past it and cancels it.
        const bool saidGoodbye =
            lease.leftAt && *lease.leftAt >= lease.lastSeen && now - *lease.leftAt > kGoodbyeGone;
        // Example: last seen at second 100, goodbye at 101. At 105 the goodbye is 4 seconds old
        // and the lease ends, though the page was silent for only 5. Had a request come at 102,
        // the goodbye would no longer count and the lease would last through 112.
        if (now - lease.lastSeen > kPageGone || saidGoodbye)
            stale.push_back(accessID);
    }
    for (const Uuid& accessID : stale)
        endLease(accessID, SessionEnd::pageClosed, AfterSession::nothing());
    if (!stale.empty())
        save();
}

// The two sets follow different rules. A connected holder is listed as soon as it has no lease, a
// recording one only if its access is also unusable. A lease ended as pageClosed leaves no
// disconnected mark, so that end alone does not list a recording holder.
std::set<VideoHolder> AccessRegistry::leftOpenHolders(const std::set<VideoHolder>& connected,
                                                      const std::set<VideoHolder>& recording,
                                                      std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    std::set<VideoHolder> open;
    for (const VideoHolder& holder : connected) {
        if (!ownLease(holder))
            open.insert(holder);
    }
    for (const VideoHolder& holder : recording) {
        if (ownLease(holder))
            continue;
        const Access* access = accessWithID(state_.file, holder.accessID);
        const bool unusable = !access || access->isExpired(now) || access->isPaused ||
                              (!state_.file.isSharing && !access->isLocal) ||
                              state_.disconnected.contains(holder);
        if (unusable)
            open.insert(holder);
    }
    return open;
}

AccessRegistry::Holders AccessRegistry::endIdleSessions(const std::set<VideoHolder>& uploading,
                                                        std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    // With 30 idle minutes the limit is 1800 seconds, and a lease idle for exactly 1800 ends.
    const auto idleLimit = seconds(services_.idleMinutes() * 60);
    Holders ended;
    const auto leases = state_.leases;  // ends change the table while it is walked
    for (const auto& [accessID, lease] : leases) {
        const Access* access = accessWithID(state_.file, accessID);
        Holders holders;
        // Expiry is tested before the upload, so an upload does not keep an expired access alive.
        if (access && access->isExpired(now)) {
            holders = endLease(accessID, SessionEnd::expired, AfterSession::nothing());
        } else if (uploading.contains(VideoHolder{accessID, lease.browserID})) {
            continue;  // a holder whose upload is under way is never idle
        } else if (now - lease.lastActive >= idleLimit) {
            holders = endLease(accessID, SessionEnd::idle, AfterSession::disconnected());
        }
        ended.insert(ended.end(), holders.begin(), holders.end());
    }
    const auto signInsBefore = state_.file.signIns.size();
    // Runs over all sign-ins, with or without a lease. Entries are only removed here, so comparing
    // sizes is enough to tell whether the file must be saved.
    std::erase_if(state_.file.signIns, [&](const SignIn& signIn) {
        const Access* access = accessWithID(state_.file, signIn.accessID);
        return !access || access->isExpired(now);
    });
    if (!ended.empty() || state_.file.signIns.size() != signInsBefore)
        save();
    return ended;
}

}  // namespace lumvane::access
