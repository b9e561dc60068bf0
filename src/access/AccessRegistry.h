#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/AccessFile.h"
#include "access/GateResult.h"
#include "access/RegistryServices.h"
#include "access/SimulatorFeedsService.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "base/Installed.h"
#include "base/Result.h"
#include "texts/Texts.h"

namespace lumvane::access {

// Why the owner's window could not create an access.
enum class AccessCreationError {
    emptyName,      // the trimmed name is empty
    nameTaken,      // another access has the name, in any letter case
    simulatorFull,  // the simulator already has 5 links
    noSecret,       // no token could be made
};

// The text the owner's window shows for the error.
core::LocalizedText message(AccessCreationError error);

// The one owner of the accesses, the browsers' sign-ins, the leases with their numbered
// sessions, the lockout of guessing addresses and the removed secrets. It admits or refuses
// every request, and hands the stored part to the store after every change.
//
// Thread-safe: one lock guards the state; every operation holds it for its whole change,
// including the calls into the store, the activity log and the notices (which only queue work).
// The feeds and the recordings are never called under it. Lock order: this lock first.
class AccessRegistry {
  public:
    // The services the registry uses; each borrowed, and must outlive the registry.
    struct Services {
        AccessFileSink& store;
        RegistryActivity& activity;
        RegistryNotices& notices;
        const core::Clock& clock = core::Clock::system();
        // Makes a new secret; none when no random bytes can be had.
        std::function<std::optional<std::string>()> makeSecret;
        // The owner's idle minutes, read at each idle check; kDefaultIdleMinutes when not given.
        std::function<std::int64_t()> idleMinutes;
    };

    // A secret of a removed access (its token or one of its sign-in hashes), kept to name the
    // access when the secret comes back.
    struct RemovedSecret {
        std::string secret;
        std::string accessName;
        core::WallTime removedAt;
    };

    // A sign-in granted: the cookie secret to set (`identifier`, never logged) and its lifetime.
    struct Grant {
        Admitted admitted;
        std::string identifier;
        std::int64_t maxAge = 0;

        bool operator==(const Grant&) const = default;
    };

    // What an ended session leaves behind for its holder.
    struct AfterSession {
        enum class Kind {
            nothing,       // no mark
            returning,     // a return mark at `date`: a session begun within 30 s of it is quiet
            disconnected,  // refused until it reconnects
        };
        Kind kind = Kind::nothing;
        core::WallTime date{};

        static AfterSession nothing() { return {}; }
        static AfterSession returning(core::WallTime at) { return {Kind::returning, at}; }
        static AfterSession disconnected() { return {Kind::disconnected, {}}; }
    };

    struct State {
        AccessFile file;                                  // the stored part
        std::map<Uuid, Lease> leases;                     // the one lease of each held access
        std::int64_t sessionsBegun = 0;                   // the number of the newest session
        std::set<VideoHolder> disconnected;               // idle holders that must reconnect
        std::map<VideoHolder, core::WallTime> returning;  // return marks
        std::deque<RemovedSecret> removed;                // oldest first, at most 200
        std::unordered_map<std::string, InvalidAttempts> invalidAttempts;  // by address key
        std::unordered_map<std::string, std::vector<core::WallTime>>
            failures;  // by address key, oldest first
    };

    // What the owner's window shows, copied together under the lock.
    struct View {
        bool isSharing = false;
        std::vector<Access> accesses;
        std::map<Uuid, Lease> leases;
        std::unordered_map<std::string, InvalidAttempts> invalidAttempts;
    };

    using Holders = std::vector<VideoHolder>;

    static constexpr std::size_t kRemovedSecretsKept = 200;
    static constexpr std::size_t kAttemptKeysKept = 1000;
    static constexpr std::size_t kAgentSignInsPerAccess = 16;
    static constexpr std::int64_t kLinksPerSimulator = 5;
    static constexpr std::int64_t kLongestCookieSeconds = 31'536'000;
    static constexpr std::int64_t kDefaultIdleMinutes = 10;

    // Starts from `initial` (the stored accesses); on a first launch saves it at once, so the
    // stored item exists from then on.
    AccessRegistry(Services services, AccessFile initial, bool isFirstLaunch);
    AccessRegistry(const AccessRegistry&) = delete;

    AccessRegistry& operator=(const AccessRegistry&) = delete;

    // The feeds and the recordings the sweep asks and closes; empty until they install theirs at
    // start-up. Called outside the registry's lock only.
    core::Installed<SimulatorFeedsService>& feeds() { return feeds_; }
    core::Installed<RecordingService>& recordings() { return recordings_; }

    // The steps that callers chain under one hold of the lock (the page's sign-in checks the
    // token and grants the sign-in so the access cannot change between the two). Valid only
    // inside `withLock`.
    class Locked {
      public:
        const State& state() const { return registry_.state_; }
        const Access* accessWithID(const Uuid& id) const;

        // Judges a link token. Refuses lockedOut (before the token is looked at), invalid
        // (counted and recorded when unknown), localOnly or expired.
        core::Result<Access, GateRefusal> checkToken(std::string_view token, const std::string& browser,
                                                     const std::string& address, core::WallTime now);
        // Turns a passed token (or an agent's request) into a sign-in; `secret` is the cookie
        // the visitor already has. Refuses noSecret only, before changing anything.
        core::Result<Grant, GateRefusal> grantSignIn(const Access& access,
                                                     const std::optional<std::string>& secret, bool isAgent,
                                                     core::WallTime now);
        // Records a refused attempt on the expired `access` (with its notice) and gives the refusal.
        GateRefusal refuseExpired(const Access& access, const std::string& browser,
                                  const std::string& address, core::WallTime now) {
            return registry_.refuseExpired(access, browser, address, now);
        }
        // Judges a sign-in cookie: invalid, localOnly or expired.
        GateResult checkSignIn(const std::optional<std::string>& secret, const std::string& browser,
                               const std::string& address, core::WallTime now);
        // Turns sharing on or off; turning it off ends every lease but those of the Mac's own
        // accesses. Saves. Returns the ended holders.
        Holders applySharing(bool isOn, core::WallTime now);
        // Marks the holders that have a lease of their own as active.
        void markActive(const std::set<VideoHolder>& holders, core::WallTime now);
        // Ends the access's lease (setting its lastUsed even without one). Does not save.
        Holders endLease(const Uuid& accessID, SessionEnd why, AfterSession after);

      private:
        friend class AccessRegistry;
        explicit Locked(AccessRegistry& registry) : registry_(registry) {}
        AccessRegistry& registry_;
    };

    // Runs `work(Locked&)` under the lock and returns what it returns. `work` must not block.
    template <typename Work>
    auto withLock(Work&& work) {
        std::scoped_lock lock(mutex_);
        Locked locked(*this);
        return work(locked);
    }

    core::WallTime currentDate() const { return services_.clock.now(); }
    View view() const;

    // Changes by the owner and the agents' routes. Those returning holders leave the closing
    // of what the ended sessions left open (closeEndedSessions) to the caller.

    core::Result<Access, AccessCreationError> createAccess(std::string_view name, AccessType type,
                                                           const std::optional<std::string>& simulatorID,
                                                           std::int64_t expiryDays);
    // A new expiry; an expired access also gets a new token, loses its lease and sign-ins.
    // None for an unknown id or when no token could be made.
    std::optional<Holders> renewAccess(const Uuid& id, std::optional<core::WallTime> expiresAt);
    // None when nothing changes (unknown id, the Mac's own access, already so).
    std::optional<Holders> setPaused(const Uuid& id, bool isPaused, std::optional<core::WallTime> at = {});
    // Always ends the lease, so the holder takes a new one; none for an unknown id or the Mac's own.
    std::optional<Holders> setAccessType(const Uuid& id, AccessType type,
                                         std::optional<core::WallTime> at = {});
    Holders setSharing(bool isOn);
    // Removes the access and closes what its sessions left open.
    void removeAccess(const Uuid& id);
    // The simulator the access is now fixed to (an earlier one stays); none for an unknown id.
    std::optional<std::string> fixSimulator(const Uuid& id, const std::string& simulatorID);
    // Removes the ordinary accesses fixed to simulators missing from a non-empty listing.
    void removeAccessesOfDeletedSimulators(const std::optional<std::set<std::string>>& listedIdentifiers);
    // The agents' shared guest access, valid one day from now.
    std::optional<std::pair<Access, std::optional<Holders>>> guestAccessForAgent(
        const std::optional<Uuid>& followsAccessID, std::optional<core::WallTime> at = {});
    // A local control access named after the agent, valid 8 hours and renewed below 7.
    std::optional<Access> localAccessForAgent(std::string_view name, std::optional<core::WallTime> at = {});

    // Admission of signed-in requests.

    // Admits by cookie without touching the lease, and forgets a disconnection (reconnect).
    GateResult admit(const std::optional<std::string>& secret, const std::string& browser,
                     const std::string& address);
    // Admits by cookie and takes or refreshes the access's one lease; a new lease begins a
    // numbered session only when `startsSession`.
    GateResult takeLease(const std::optional<std::string>& secret, const std::string& browser,
                         const std::string& address, bool startsSession,
                         std::optional<core::WallTime> at = {});
    // The access the cookie belongs to, with no other check.
    std::optional<Access> accessForSignIn(const std::optional<std::string>& secret);

    // Leases and sessions.

    void markActive(const std::set<VideoHolder>& holders);
    void noteTouch(const VideoHolder& holder, std::optional<TouchPoint> point,
                   std::optional<std::string> deviceID);
    // The session number of the holder's own lease while its access has not expired.
    std::optional<std::int64_t> currentSession(const VideoHolder& holder,
                                               std::optional<core::WallTime> at = {});
    void noteLeft(const VideoHolder& holder, std::optional<core::WallTime> at = {});
    // Ends the leases of pages that went away (10 s silent, or 3 s after a goodbye) unless the
    // feeds list their holder; saves when one ended.
    void endStaleLeases(const std::set<VideoHolder>& connected, std::optional<core::WallTime> at = {});
    // Holders without a lease whose pages or unusable recordings are still open.
    std::set<VideoHolder> leftOpenHolders(const std::set<VideoHolder>& connected,
                                          const std::set<VideoHolder>& recording,
                                          std::optional<core::WallTime> at = {});
    // Ends the leases of expired accesses and of idle holders (uploaders are never idle) and
    // drops the sign-ins of expired accesses.
    Holders endIdleSessions(const std::set<VideoHolder>& uploading, std::optional<core::WallTime> at = {});
    // Each access's name by id, for the sweep's log lines.
    std::unordered_map<Uuid, std::string, UuidHash> accessNames() const;
    // The owner's idle minutes as the registry reads them.
    std::int64_t idleMinutes() const { return services_.idleMinutes(); }

  private:
    // In-lock steps; each requires the lock held.
    void save();
    std::optional<Holders> renew(Access& access, std::optional<core::WallTime> expiresAt, core::WallTime now,
                                 bool& noSecret);
    Holders remove(const Uuid& id, core::WallTime now);
    void forgetSignIns(const Uuid& id);
    Holders endLease(const Uuid& accessID, SessionEnd why, AfterSession after);
    GateResult checkSignInHash(const std::string& hash, const std::string& browser,
                               const std::string& address, core::WallTime now);
    std::optional<GateRefusal> checkUsable(const Access& access) const;
    // Records the attempt on an expired access and gives its refusal.
    GateRefusal refuseExpired(const Access& access, const std::string& browser, const std::string& address,
                              core::WallTime now);
    void pruneAttempts(core::WallTime now);
    void capAgentSignIns(const Uuid& accessID);
    Lease* ownLease(const VideoHolder& holder);

    Services services_;
    core::Installed<SimulatorFeedsService> feeds_;
    core::Installed<RecordingService> recordings_;
    mutable std::mutex mutex_;
    State state_;  // Guarded by mutex_.
};

// The holder of an admission: every browser on the Mac's own access is one holder.
VideoHolder holderOf(const Access& access, const std::string& browserID);

// Trims the agent's name and keeps its first 60 characters; none when blank.
std::optional<std::string> cleanAgentName(std::string_view name);

// The cookie's lifetime: a year without expiry, else the whole seconds left, at least 1 and at
// most a year.
std::int64_t signInMaxAge(const Access& access, core::WallTime now);

}  // namespace lumvane::access
