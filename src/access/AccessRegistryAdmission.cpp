// The registry's door: link tokens, sign-ins, and the lease taken by every signed-in request.
#include <algorithm>

#include "access/AccessRegistry.h"
#include "access/Secrets.h"
#include "core/AddressKey.h"

namespace lumvane::access {

using core::Failure;
using core::WallTime;
using std::chrono::seconds;

namespace {

// The tests use a strict "less than", so a failure exactly 60 s old no longer counts.
constexpr auto kFailureWindow = seconds(60);
constexpr std::size_t kFailuresBeforeLockout = 9;  // the 10th failure within the window locks out
constexpr auto kQuietReturn = seconds(30);
constexpr auto kRemovedNoticeDelay = seconds(30);

GateRefusal refusal(GateRefusal::Kind kind) {
    return GateRefusal::of(kind);
}

// Keeps the `limit` keys whose newest time is latest; among equal times any may stay.
template <typename Map, typename Newest>
void keepNewest(Map& map, std::size_t limit, Newest newestOf) {
    // Besides saving work, this keeps `begin() + limit` below within the list.
    if (map.size() <= limit)
        return;
    std::vector<std::pair<WallTime, std::string>> order;
    order.reserve(map.size());
    for (const auto& [key, value] : map)
        order.emplace_back(newestOf(value), key);
    // Greater-first order puts the latest times in the first `limit` places without sorting the
    // rest. With 1001 keys and a limit of 1000, the one entry at index 1000 has the oldest time
    // and is dropped.
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(),
                     std::greater<>());
    for (auto dropped = order.begin() + static_cast<std::ptrdiff_t>(limit); dropped != order.end();
         ++dropped) {
        map.erase(dropped->second);
    }
}

}  // namespace

std::int64_t signInMaxAge(const Access& access, WallTime now) {
    if (!access.expiresAt)
        return AccessRegistry::kLongestCookieSeconds;
    // The cast cuts fractions off: 90.7 s left gives 90, and 0.4 s gives 0, which the clamp raises
    // to 1. A Max-Age of zero or less would make the browser delete the cookie at once.
    const auto left = std::chrono::duration_cast<seconds>(*access.expiresAt - now).count();
    return std::clamp<std::int64_t>(left, 1, AccessRegistry::kLongestCookieSeconds);
}

// Judges in a fixed order: lockout, empty token, unknown token, local-only, expiry. Only an
// unknown token counts towards the lockout; a known token refused for its address or its expiry
// does not. The access is returned as a copy, so a caller that goes on to `grantSignIn` must stay
// under the same hold of the lock for it to remain current.
core::Result<Access, GateRefusal> AccessRegistry::Locked::checkToken(std::string_view token,
                                                                     const std::string& browser,
                                                                     const std::string& address,
                                                                     WallTime now) {
    State& state = registry_.state_;
    const std::string key = core::addressKey(address);
    std::vector<WallTime> recent;
    // Failures older than the window are dropped whenever their address comes back. `recent` is a
    // separate copy, so a new failure reaches the map only when it is stored back below.
    if (auto found = state.failures.find(key); found != state.failures.end()) {
        for (WallTime time : found->second) {
            if (now - time < kFailureWindow)
                recent.push_back(time);
        }
        if (recent.empty()) {
            state.failures.erase(found);
        } else {
            found->second = recent;
        }
    }
    // During a lockout even a valid token is refused, and nothing is counted.
    if (recent.size() > kFailuresBeforeLockout)
        return Failure(refusal(GateRefusal::Kind::lockedOut));
    // An empty token is refused without being counted or recorded, but an address that is locked
    // out has already had that answer.
    if (token.empty())
        return Failure(refusal(GateRefusal::Kind::invalid));

    const Access* access = findBySecret(state.file.accesses, &Access::token, token);
    if (!access) {
        // With nine failures in the window this one is the tenth: it still gets the plain invalid
        // refusal, and the notice goes out. The next attempt finds ten and stops at the lockout
        // check, so one lockout posts one notice. Once the oldest failure leaves the window nine
        // remain, one attempt is judged again, and another failure locks out and notifies anew.
        const bool locksOut = recent.size() == kFailuresBeforeLockout;
        recent.push_back(now);
        state.failures[key] = std::move(recent);
        if (locksOut)
            registry_.services_.notices.postLockedOut(browser, address, now);
        // This tally is not bound to the 60 s window. `pruneAttempts` may erase entries from this
        // map, so the reference must not be used after that call.
        InvalidAttempts& attempts = state.invalidAttempts[key];
        attempts.count += 1;
        attempts.last = now;
        registry_.pruneAttempts(now);
        std::optional<std::string> removedName;
        // The removed access's name goes to the activity log alone; the visitor gets the same
        // invalid refusal as for a token never known.
        if (const RemovedSecret* removed = findBySecret(state.removed, &RemovedSecret::secret, token)) {
            removedName = removed->accessName;
        }
        const RejectionRecord rejection{
            .date = now, .address = address, .reason = RejectionReason::unknownToken(), .browser = browser};
        registry_.services_.activity.recordRejection(rejection, nullptr, removedName);
        return Failure(refusal(GateRefusal::Kind::invalid));
    }
    if (access->isLocal && !isLoopbackAddress(address))
        return Failure(refusal(GateRefusal::Kind::localOnly));
    if (access->isExpired(now))
        return Failure(registry_.refuseExpired(*access, browser, address, now));
    return *access;
}

// Has three outcomes: the cookie is kept, a new cookie takes over a known browser identity, or
// both cookie and identity are new. Needs the lock held, as its caller has through `withLock`.
core::Result<AccessRegistry::Grant, GateRefusal> AccessRegistry::Locked::grantSignIn(
    const Access& access, const std::optional<std::string>& secret, bool isAgent, WallTime now) {
    State& state = registry_.state_;
    // Held as a copy, because the list it comes from is changed further down.
    std::optional<SignIn> found;
    if (secret && !secret->empty()) {
        if (const SignIn* signIn = findBySecret(state.file.signIns, &SignIn::hash, signInHash(*secret)))
            found = *signIn;
    }
    const std::int64_t maxAge = signInMaxAge(access, now);
    // A page signing in again into the same access keeps its cookie; nothing changes.
    if (found && found->accessID == access.id && !isAgent && !found->isAgent) {
        return Grant{Admitted{access, found->browserID, found->hash, false}, *secret, maxAge};
    }
    // `found` is the sign-in to be replaced, `base` the one whose identity is carried on. They
    // differ for an agent that brings no known cookie: it takes the identity of the newest agent
    // sign-in, which itself stays in the list, so the other agent's cookie keeps working.
    std::optional<SignIn> base = found;
    if (!base && isAgent) {
        // Every agent of one access shares one identity.
        auto last = std::find_if(
            state.file.signIns.rbegin(), state.file.signIns.rend(),
            [&](const SignIn& signIn) { return signIn.accessID == access.id && signIn.isAgent; });
        if (last != state.file.signIns.rend())
            base = *last;
    }
    // Both secrets are made before the list is touched, so a failure here leaves the visitor's
    // present sign-in intact.
    auto newSecret = registry_.services_.makeSecret();
    if (!newSecret)
        return Failure(refusal(GateRefusal::Kind::noSecret));
    std::string browserID;
    if (base) {
        browserID = base->browserID;
    } else {
        // The identity is a random value of its own, not derived from the cookie, so it can stay
        // the same when the cookie is replaced.
        auto identity = registry_.services_.makeSecret();
        if (!identity)
            return Failure(refusal(GateRefusal::Kind::noSecret));
        browserID = std::move(*identity);
    }
    // One browser cookie holds one sign-in.
    if (found)
        std::erase(state.file.signIns, *found);
    // The list keeps the hash; the secret itself leaves solely in the returned grant.
    SignIn signIn{signInHash(*newSecret), access.id, browserID, isAgent};
    state.file.signIns.push_back(signIn);
    if (isAgent) {
        // Runs after the push: the cap removes from the front, so the sign-in just added survives.
        registry_.capAgentSignIns(access.id);
        // A new agent sign-in counts as reconnecting. A browser's disconnection is not lifted here
        // but in `admit`.
        state.disconnected.erase(holderOf(access, browserID));
    }
    registry_.save();
    return Grant{Admitted{access, std::move(browserID), std::move(signIn.hash), isAgent},
                 std::move(*newSecret), maxAge};
}

// For callers already inside `withLock`; calling `admit` from there would lock the same
// non-recursive mutex twice.
GateResult AccessRegistry::Locked::checkSignIn(const std::optional<std::string>& secret,
                                               const std::string& browser, const std::string& address,
                                               WallTime now) {
    if (!secret || secret->empty())
        return Failure(refusal(GateRefusal::Kind::invalid));
    return registry_.checkSignInHash(signInHash(*secret), browser, address, now);
}

// The shared check behind `admit`, `takeLease` and `checkSignIn`. It does not look at sharing or
// pausing; the first two ask `checkUsable` afterwards. Requires the lock.
GateResult AccessRegistry::checkSignInHash(const std::string& hash, const std::string& browser,
                                           const std::string& address, WallTime now) {
    const SignIn* signIn = findBySecret(state_.file.signIns, &SignIn::hash, hash);
    if (!signIn) {
        // The removed list holds sign-in hashes beside tokens, so an old cookie can still be tied
        // to a name. A cookie returning 10 s after the removal is refused silently; at 30 s or
        // later a notice is posted too.
        const RemovedSecret* removed = findBySecret(state_.removed, &RemovedSecret::secret, hash);
        // Right after a removal the owner knows; later the returning cookie is news.
        if (removed && now - removed->removedAt >= kRemovedNoticeDelay) {
            services_.notices.postAccessRemoved(removed->accessName, browser, address, now);
        }
        return Failure(refusal(GateRefusal::Kind::invalid));
    }
    const Access* access = accessWithID(state_.file, signIn->accessID);
    // The erase is given a copy of the sign-in, since a reference into the list would change its
    // value while the elements are being shifted.
    if (!access) {
        // Not saved here: the change reaches the store with the next save.
        std::erase(state_.file.signIns, SignIn(*signIn));
        return Failure(refusal(GateRefusal::Kind::invalid));
    }
    // Judged before expiry, so an expired local access reached from elsewhere gives localOnly and
    // leaves no rejection record.
    if (access->isLocal && !isLoopbackAddress(address))
        return Failure(refusal(GateRefusal::Kind::localOnly));
    if (access->isExpired(now))
        return Failure(refuseExpired(*access, browser, address, now));
    return Admitted{*access, signIn->browserID, signIn->hash, signIn->isAgent};
}

// `access` must have an expiry date, because it is dereferenced for the refusal; the callers here
// have just seen `isExpired` hold.
GateRefusal AccessRegistry::refuseExpired(const Access& access, const std::string& browser,
                                          const std::string& address, WallTime now) {
    const RejectionRecord rejection{.date = now,
                                    .address = address,
                                    .accessName = displayName(access),
                                    .reason = RejectionReason::expired(),
                                    .browser = browser};
    services_.activity.recordRejection(rejection, &access, std::nullopt);
    return GateRefusal::expired(*access.expiresAt);
}

// The Mac's own accesses work with sharing off, yet pausing stops them as well.
std::optional<GateRefusal> AccessRegistry::checkUsable(const Access& access) const {
    // Sharing off is judged before paused.
    if (!state_.file.isSharing && !access.isLocal)
        return refusal(GateRefusal::Kind::sharingOff);
    if (access.isPaused)
        return refusal(GateRefusal::Kind::paused);
    return std::nullopt;
}

GateResult AccessRegistry::admit(const std::optional<std::string>& secret, const std::string& browser,
                                 const std::string& address) {
    if (!secret || secret->empty())
        return Failure(refusal(GateRefusal::Kind::invalid));
    // The digest needs no state, so it is made before the lock is taken.
    const std::string hash = signInHash(*secret);
    std::scoped_lock lock(mutex_);
    GateResult result = checkSignInHash(hash, browser, address, currentDate());
    if (!result)
        return result;
    if (auto refused = checkUsable(result->access))
        return Failure(*refused);
    // Reached only after every check has passed, so a paused access or one with sharing off leaves
    // its holder disconnected. Until this runs, `takeLease` refuses that holder.
    state_.disconnected.erase(holderOf(result->access, result->browserID));
    return result;
}

GateResult AccessRegistry::takeLease(const std::optional<std::string>& secret, const std::string& browser,
                                     const std::string& address, bool startsSession,
                                     std::optional<WallTime> at) {
    if (!secret || secret->empty())
        return Failure(refusal(GateRefusal::Kind::invalid));
    const std::string hash = signInHash(*secret);
    std::scoped_lock lock(mutex_);
    // The clock is read after the lock is gained, so time spent waiting does not make the lease's
    // dates stale.
    const WallTime now = at.value_or(currentDate());
    GateResult result = checkSignInHash(hash, browser, address, now);
    if (!result)
        return result;
    // Refers into `result`, which holds its own copy of the access, not into the registry's list.
    const Access& access = result->access;
    if (auto refused = checkUsable(access))
        return Failure(*refused);
    const VideoHolder holder = holderOf(access, result->browserID);
    if (state_.disconnected.contains(holder))
        return Failure(refusal(GateRefusal::Kind::disconnected));

    auto existing = state_.leases.find(access.id);
    if (existing != state_.leases.end()) {
        Lease& lease = existing->second;
        // Compares the holder's identity, not the cookie's own browserID: all browsers on the
        // Mac's own access are one holder and share its lease. The address is not compared, so a
        // browser that changes networks keeps its lease.
        if (lease.browserID != holder.browserID) {
            const RejectionRecord rejection{.date = now,
                                            .address = address,
                                            .accessName = displayName(access),
                                            .reason = RejectionReason::inUse(lease.device()),
                                            .browser = browser};
            services_.activity.recordRejection(rejection, &access, std::nullopt);
            return Failure(GateRefusal::inUse(lease));
        }
        // `lastActive` is left alone: a request shows that the page is there, not that someone is
        // using it.
        lease.lastSeen = now;
        return result;
    }
    // Admitted without a lease, so the access stays free for another holder to take.
    if (!startsSession)
        return result;

    auto mark = state_.returning.find(holder);
    // With a mark at 12:00:00, a session begun at 12:00:29 is quiet and one begun at 12:00:30 is
    // not.
    const bool quiet = mark != state_.returning.end() && now - mark->second < kQuietReturn;
    // The number is raised under the lock, so no two sessions get the same one. Leases and this
    // counter lie outside the stored file, hence no save here.
    Lease lease{.browserID = holder.browserID,
                .address = address,
                .browser = browser,
                .since = now,
                .lastSeen = now,
                .lastActive = now,
                .isAgent = result->isAgent,
                .session = ++state_.sessionsBegun};
    // The lookup above found no lease and the lock is still held, so the insertion succeeds.
    const Lease& stored = state_.leases.emplace(access.id, std::move(lease)).first->second;
    services_.activity.startSession(access, stored, quiet);
    return result;
}

// An expired or paused access is returned as well, and a sign-in whose access is gone is left in
// place. The copy stays valid after the lock is released.
std::optional<Access> AccessRegistry::accessForSignIn(const std::optional<std::string>& secret) {
    if (!secret || secret->empty())
        return std::nullopt;
    const std::string hash = signInHash(*secret);
    std::scoped_lock lock(mutex_);
    const SignIn* signIn = findBySecret(state_.file.signIns, &SignIn::hash, hash);
    if (!signIn)
        return std::nullopt;
    const Access* access = accessWithID(state_.file, signIn->accessID);
    if (!access)
        return std::nullopt;
    return *access;
}

// Above the cap, addresses with no failure inside the window go first. If more than 1000 still
// remain, those whose latest failure is oldest are dropped, which also forgets their progress
// towards a lockout.
void AccessRegistry::pruneAttempts(WallTime now) {
    if (state_.failures.size() > kAttemptKeysKept) {
        std::erase_if(state_.failures, [&](const auto& entry) {
            return std::none_of(entry.second.begin(), entry.second.end(),
                                [&](WallTime time) { return now - time < kFailureWindow; });
        });
    }
    keepNewest(state_.failures, kAttemptKeysKept, [](const std::vector<WallTime>& times) {
        // New failures are appended, so the last one is the newest. An empty list ranks as the
        // oldest.
        return times.empty() ? WallTime::min() : times.back();
    });
    keepNewest(state_.invalidAttempts, kAttemptKeysKept,
               [](const InvalidAttempts& attempts) { return attempts.last; });
}

// Browser sign-ins and those of other accesses are neither counted nor removed. With 17 agent
// sign-ins for this access, the first one in the list goes and 16 stay.
void AccessRegistry::capAgentSignIns(const Uuid& accessID) {
    auto isAgentOf = [&](const SignIn& signIn) { return signIn.accessID == accessID && signIn.isAgent; };
    auto count = static_cast<std::size_t>(
        std::count_if(state_.file.signIns.begin(), state_.file.signIns.end(), isAgentOf));
    // The oldest come first in the list.
    for (auto it = state_.file.signIns.begin();
         count > kAgentSignInsPerAccess && it != state_.file.signIns.end();) {
        if (isAgentOf(*it)) {
            // `erase` already gives the next element, so the iterator is advanced only in the
            // other branch.
            it = state_.file.signIns.erase(it);
            --count;
        } else {
            ++it;
        }
    }
}

}  // namespace lumvane::access
