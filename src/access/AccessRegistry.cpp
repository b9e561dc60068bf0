/*
 * Creates, renews, pauses, limits and removes accesses, and ends the leases these changes make
 * invalid. The shared data is in `state_`, guarded by `mutex_`: the stored file with its accesses
 * and sign-ins, and beside it the leases and the lists of returning, disconnected and removed
 * entries. A public change reads the time, takes the lock, edits the state, calls save and returns
 * the holders whose sessions ended, so that the caller can act on them; removeAccess closes them
 * itself. The helpers save, renew, remove and forgetSignIns take no lock and must run with it
 * held. Pointers from accessWithID point into the access list, so they must not be used after the
 * lock is released or the list changes.
 */
#include "access/AccessRegistry.h"

#include <algorithm>

#include "access/Secrets.h"
#include "access/SessionSweep.h"
#include "base/Log.h"
#include "texts/AccessTexts.h"

namespace lumvane::access {

using core::WallTime;
using std::chrono::seconds;

core::LocalizedText message(AccessCreationError error) {
    switch (error) {
        case AccessCreationError::emptyName:
            return texts::share_msg_write_name();
        case AccessCreationError::nameTaken:
            return texts::share_label_there_already_access_with();
        case AccessCreationError::simulatorFull:
            return texts::share_msg_simulator_has_most_links(AccessRegistry::kLinksPerSimulator);
        case AccessCreationError::noSecret:
            break;
    }
    return texts::share_msg_could_not_create_link();
}

// For a local access the given browserID is ignored and one made from the access's id takes its
// place, so browsers on it are not told apart by their own identity.
VideoHolder holderOf(const Access& access, const std::string& browserID) {
    return {access.id, access.isLocal ? thisMacBrowserID(access.id) : browserID};
}

// Blanks are trimmed before the cut, so leading ones do not use up the 60 characters. The same raw
// name gives the same result each time, which localAccessForAgent needs to find an agent's access
// again.
std::optional<std::string> cleanAgentName(std::string_view name) {
    std::string cleaned(trimmed(name));
    keepFirstCharacters(cleaned, 60);
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

AccessRegistry::AccessRegistry(Services services, AccessFile initial, bool isFirstLaunch)
    : services_(std::move(services)) {
    // Services the caller left empty get their defaults here, so the methods can call them without
    // a check.
    if (!services_.makeSecret)
        services_.makeSecret = [] { return access::makeSecret(); };
    if (!services_.idleMinutes)
        services_.idleMinutes = [] { return kDefaultIdleMinutes; };
    std::scoped_lock lock(mutex_);
    state_.file = std::move(initial);
    // Only a first launch writes at once; a file that was loaded is not written back until
    // something changes.
    if (isFirstLaunch)
        save();
}

// Reads the file in `state_`, so the lock must be held. Leases and the other lists outside the
// file are not part of what is stored.
void AccessRegistry::save() {
    services_.store.scheduleWrite(state_.file);
}

AccessRegistry::View AccessRegistry::view() const {
    std::scoped_lock lock(mutex_);
    // All parts are read under one lock, so they describe the same moment.
    return {state_.file.isSharing, state_.file.accesses, state_.leases, state_.invalidAttempts};
}

std::unordered_map<Uuid, std::string, UuidHash> AccessRegistry::accessNames() const {
    std::scoped_lock lock(mutex_);
    return accessNamesByID(state_.file.accesses);
}

core::Result<Access, AccessCreationError> AccessRegistry::createAccess(
    std::string_view name, AccessType type, const std::optional<std::string>& simulatorID,
    std::int64_t expiryDays) {
    const WallTime now = currentDate();
    std::optional<WallTime> expiresAt;
    // Zero days means the access does not expire. Otherwise days become seconds: 30 gives 30 ×
    // 86,400 = 2,592,000.
    if (expiryDays != 0)
        expiresAt = now + seconds(expiryDays * 86'400);
    const std::string cleaned(trimmed(name));
    if (cleaned.empty())
        return core::Failure(AccessCreationError::emptyName);
    // The secret is made before the lock is taken, so making it does not hold up other threads. If
    // a check below refuses the access, the unused token is simply dropped.
    auto token = services_.makeSecret();
    if (!token)
        return core::Failure(AccessCreationError::noSecret);
    Access access{.id = Uuid::random(),
                  .name = cleaned,
                  .token = std::move(*token),
                  .expiresAt = expiresAt,
                  .accessType = type,
                  .simulatorID = simulatorID};
    {
        std::scoped_lock lock(mutex_);
        // The checks and the insertion share one lock. Apart, two calls at once could both find
        // the name free, or both take the last place at a simulator.
        if (isAccessNameTaken(cleaned, state_.file.accesses))
            return core::Failure(AccessCreationError::nameTaken);
        if (simulatorID && countSimulatorLinks(*simulatorID, state_.file.accesses) >= kLinksPerSimulator) {
            return core::Failure(AccessCreationError::simulatorFull);
        }
        state_.file.accesses.push_back(access);
        save();
    }
    core::log("access created for " + cleaned);
    return access;
}

std::optional<AccessRegistry::Holders> AccessRegistry::renew(Access& access,
                                                             std::optional<WallTime> expiresAt, WallTime now,
                                                             bool& noSecret) {
    noSecret = false;
    std::optional<Holders> ended;
    if (access.isExpired(now)) {
        // The new token comes first, so a failure changes nothing.
        auto token = services_.makeSecret();
        if (!token) {
            noSecret = true;
            return std::nullopt;
        }
        access.token = std::move(*token);
        Holders holders = endLease(access.id, SessionEnd::byOwner, AfterSession::nothing());
        // Sign-ins refer to the access by id, not by token, so a new token alone would leave the
        // old ones attached to the renewed access.
        forgetSignIns(access.id);
        if (!holders.empty())
            ended = std::move(holders);
    }
    access.expiresAt = expiresAt;
    return ended;
}

// An empty result covers an unknown id, a renewal that ended nobody's session and a failed token;
// only the last is logged.
std::optional<AccessRegistry::Holders> AccessRegistry::renewAccess(const Uuid& id,
                                                                   std::optional<WallTime> expiresAt) {
    const WallTime now = currentDate();
    std::string name;
    {
        std::scoped_lock lock(mutex_);
        Access* access = accessWithID(state_.file, id);
        if (!access)
            return std::nullopt;
        bool noSecret = false;
        auto ended = renew(*access, expiresAt, now, noSecret);
        if (!noSecret) {
            save();
            return ended;
        }
        // Copied while the lock is held, because the pointer must not be used once it is released
        // for logging.
        name = access->name;
    }
    core::log("access " + name + " kept its expiry: no new token could be made");
    return std::nullopt;
}

std::optional<AccessRegistry::Holders> AccessRegistry::setPaused(const Uuid& id, bool isPaused,
                                                                 std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    Access* access = accessWithID(state_.file, id);
    // A local access cannot be paused. Asking for the state it already has changes nothing and
    // gives none, while a real resume gives an empty list.
    if (!access || access->isLocal || access->isPaused == isPaused)
        return std::nullopt;
    access->isPaused = isPaused;
    if (!isPaused) {
        // Entries waiting to return get the time of the resume. For a pause at 10:00 lifted at
        // 10:30, their date becomes 10:30, so the pause itself does not count as waiting.
        for (auto& [holder, date] : state_.returning) {
            if (holder.accessID == id)
                date = now;
        }
        save();
        return Holders{};
    }
    std::optional<Device> device;
    // The device has to be read before endLease is called, since it comes from the lease being
    // ended. An agent's lease leaves it empty.
    if (auto lease = state_.leases.find(id); lease != state_.leases.end() && !lease->second.isAgent) {
        device = lease->second.device();
    }
    Holders ended = endLease(id, SessionEnd::byOwner, AfterSession::returning(now));
    // The access is looked up again and used without a null check, which relies on endLease
    // leaving the access itself in the file.
    services_.activity.notifyPaused(*accessWithID(state_.file, id), device, now);
    save();
    return ended;
}

std::optional<AccessRegistry::Holders> AccessRegistry::setAccessType(const Uuid& id, AccessType type,
                                                                     std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    std::scoped_lock lock(mutex_);
    Access* access = accessWithID(state_.file, id);
    if (!access || access->isLocal)
        return std::nullopt;
    // There is no early return for an unchanged type, unlike in setPaused: the lease ends and the
    // file is saved either way. Ending it as returning keeps a way back for the holder under the
    // new type.
    access->accessType = type;
    Holders ended = endLease(id, SessionEnd::byOwner, AfterSession::returning(now));
    save();
    return ended;
}

AccessRegistry::Holders AccessRegistry::Locked::applySharing(bool isOn, WallTime now) {
    State& state = registry_.state_;
    const bool wasOn = state.file.isSharing;
    state.file.isSharing = isOn;
    Holders ended;
    // Turning sharing on ends nothing, so the flag and the save are all it takes.
    if (isOn) {
        registry_.save();
        return ended;
    }
    // Names for the notice are gathered before any lease ends, in the order of the access list.
    // Local accesses and agents are left out.
    std::vector<std::string> connected;
    std::vector<Uuid> toEnd;
    for (const Access& access : state.file.accesses) {
        auto lease = state.leases.find(access.id);
        if (!access.isLocal && lease != state.leases.end() && !lease->second.isAgent) {
            connected.push_back(displayName(access));
        }
    }
    // The ids are collected first because ending leases changes the map this loop walks. A lease
    // whose access no longer exists is ended too; only those of local accesses stay.
    for (const auto& [accessID, lease] : state.leases) {
        const Access* access = accessWithID(accessID);
        if (!access || !access->isLocal)
            toEnd.push_back(accessID);
    }
    for (const Uuid& accessID : toEnd) {
        Holders holders = registry_.endLease(accessID, SessionEnd::byOwner, AfterSession::nothing());
        ended.insert(ended.end(), holders.begin(), holders.end());
    }
    // Switching off what is already off posts no second notice, though remaining leases are still
    // ended and the file is saved.
    if (wasOn)
        registry_.services_.notices.postSharingStopped(connected, now);
    registry_.save();
    return ended;
}

AccessRegistry::Holders AccessRegistry::setSharing(bool isOn) {
    const WallTime now = currentDate();
    return withLock([&](Locked& locked) { return locked.applySharing(isOn, now); });
}

const Access* AccessRegistry::Locked::accessWithID(const Uuid& id) const {
    // The namespace is spelled out because this member's own name hides the free function.
    return access::accessWithID(registry_.state_.file, id);
}

// Needs the lock and does not save, so that a caller can remove several accesses and store the
// result once. The order matters: the name, token and sign-in hashes are copied to `removed`
// before the entries holding them are erased.
AccessRegistry::Holders AccessRegistry::remove(const Uuid& id, WallTime now) {
    Holders ended = endLease(id, SessionEnd::byOwner, AfterSession::nothing());
    if (const Access* access = accessWithID(state_.file, id); access && !access->isLocal) {
        const std::string name = displayName(*access);
        // The token and each sign-in hash get an entry of their own, so an access with three
        // sign-ins adds four. The list is bounded, and the oldest entries go first. A local access
        // leaves no entry.
        state_.removed.push_back({access->token, name, now});
        for (const SignIn& signIn : state_.file.signIns) {
            if (signIn.accessID == id)
                state_.removed.push_back({signIn.hash, name, now});
        }
        while (state_.removed.size() > kRemovedSecretsKept)
            state_.removed.pop_front();
    }
    std::erase_if(state_.file.accesses, [&](const Access& access) { return access.id == id; });
    forgetSignIns(id);
    return ended;
}

// Drops the access's disconnected holders along with its sign-ins, so neither list keeps entries
// for it. The caller holds the lock and saves.
void AccessRegistry::forgetSignIns(const Uuid& id) {
    std::erase_if(state_.file.signIns, [&](const SignIn& signIn) { return signIn.accessID == id; });
    std::erase_if(state_.disconnected, [&](const VideoHolder& holder) { return holder.accessID == id; });
}

void AccessRegistry::removeAccess(const Uuid& id) {
    const WallTime now = currentDate();
    Holders ended;
    {
        std::scoped_lock lock(mutex_);
        ended = remove(id, now);
        save();
    }
    // At most one holder is passed on. The check keeps resize from adding a default entry to an
    // empty list.
    if (!ended.empty())
        ended.resize(1);
    // Runs after the lock is released because it is given the registry itself, and calling a
    // locking method from there would ask for `mutex_` again.
    closeEndedSessions(*this, ended, id);
}

std::optional<std::string> AccessRegistry::fixSimulator(const Uuid& id, const std::string& simulatorID) {
    std::string name;
    {
        std::scoped_lock lock(mutex_);
        Access* access = accessWithID(state_.file, id);
        if (!access)
            return std::nullopt;
        // The first simulator stays. If the access is fixed to A and a call asks for B, the answer
        // is A and nothing is saved, so callers must use the returned identifier and not their
        // own. None means the id is unknown.
        if (access->simulatorID)
            return access->simulatorID;
        access->simulatorID = simulatorID;
        save();
        name = access->name;
    }
    core::log("access " + name + " is fixed to simulator " + simulatorID);
    return simulatorID;
}

void AccessRegistry::removeAccessesOfDeletedSimulators(const std::optional<std::set<std::string>>& listed) {
    // An empty or missing listing never counts as the deletion of every simulator.
    if (!listed || listed->empty())
        return;
    // The loop walks a copy because removeAccess takes the lock itself and erases from the real
    // list. The copy also still has the name for the log after the removal.
    std::vector<Access> accesses;
    {
        std::scoped_lock lock(mutex_);
        accesses = state_.file.accesses;
    }
    for (const Access& access : accesses) {
        if (access.isLocal || access.isGuest || !access.simulatorID ||
            listed->contains(*access.simulatorID)) {
            continue;
        }
        removeAccess(access.id);
        core::log("removed the access " + displayName(access) + ": its simulator " + *access.simulatorID +
                  " was deleted");
    }
}

// One guest access is reused for all agents. Each call moves its expiry to 24 hours from now and
// replaces the access it follows, even with none. An unexpired guest keeps its link; an expired
// one gets a new token, and the holders this ended are returned with it.
std::optional<std::pair<Access, std::optional<AccessRegistry::Holders>>> AccessRegistry::guestAccessForAgent(
    const std::optional<Uuid>& followsAccessID, std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    const WallTime expiry = now + seconds(86'400);
    Access made;
    {
        std::scoped_lock lock(mutex_);
        auto guest = std::find_if(state_.file.accesses.begin(), state_.file.accesses.end(),
                                  [](const Access& access) { return access.isGuest; });
        if (guest != state_.file.accesses.end()) {
            bool noSecret = false;
            auto ended = renew(*guest, expiry, now, noSecret);
            // The followed access is set only after this check, so a failed token leaves the guest
            // as it was.
            if (noSecret)
                return std::nullopt;
            guest->followsAccessID = followsAccessID;
            save();
            return std::pair{*guest, std::move(ended)};
        }
        auto token = services_.makeSecret();
        if (!token)
            return std::nullopt;
        made = Access{.id = Uuid::random(),
                      .name = "Guest",
                      .token = std::move(*token),
                      .expiresAt = expiry,
                      .isGuest = true,
                      .accessType = AccessType::viewOnly,
                      .followsAccessID = followsAccessID};
        state_.file.accesses.push_back(made);
        save();
    }
    core::log("guest access created for an agent");
    return std::pair{made, std::optional<Holders>()};
}

std::optional<Access> AccessRegistry::localAccessForAgent(std::string_view name, std::optional<WallTime> at) {
    const WallTime now = at.value_or(currentDate());
    const auto cleaned = cleanAgentName(name);
    if (!cleaned)
        return std::nullopt;
    const WallTime expiry = now + seconds(28'800);
    Access made;
    {
        std::scoped_lock lock(mutex_);
        // Expired local accesses go first, whichever agent they belong to, so the search by name
        // below cannot find a dead one. Their ids are collected before removing, since remove
        // erases from the list being walked.
        std::vector<Uuid> expired;
        for (const Access& access : state_.file.accesses) {
            if (access.isLocal && access.isExpired(now))
                expired.push_back(access.id);
        }
        // The holders these removals end are not passed on: an expired access has nothing to show.
        for (const Uuid& id : expired)
            remove(id, now);
        // The comparison is exact, so "Build" and "build" get separate local accesses.
        auto found =
            std::find_if(state_.file.accesses.begin(), state_.file.accesses.end(),
                         [&](const Access& access) { return access.isLocal && access.name == *cleaned; });
        if (found != state_.file.accesses.end()) {
            const WallTime current = found->expiresAt.value_or(now);
            // The expiry moves only when that gains more than an hour, which spares a write on
            // frequent calls. An access made at 09:00 runs until 17:00: a call at 09:30 would gain
            // 30 minutes and changes nothing, one at 10:30 gains 90 and moves it to 18:30. A
            // missing expiry counts as now, so it is set to eight hours ahead.
            if (expiry - current > seconds(3'600)) {
                found->expiresAt = expiry;
                save();
            } else if (!expired.empty()) {
                save();
            }
            return *found;
        }
        auto token = services_.makeSecret();
        if (!token)
            return std::nullopt;
        made = Access{.id = Uuid::random(),
                      .name = *cleaned,
                      .token = std::move(*token),
                      .expiresAt = expiry,
                      .isLocal = true,
                      .accessType = AccessType::control};
        // The list gets a copy, so `made` can be returned after the lock is released.
        state_.file.accesses.push_back(made);
        save();
    }
    core::log("local access created for the agent " + *cleaned);
    return made;
}

}  // namespace lumvane::access
