/*
 * Keeps the activity log in memory and turns sessions, departures and refusals into entries,
 * writes and notices. The recording methods change file_ under mutex_, release it, call
 * pruneAndSave and post their notice last. pruneAndSave locks the same non-recursive mutex again,
 * so it must never be called with the lock held.
 */
#include "core/ActivityRecords.h"

#include "core/AddressKey.h"
#include "core/StoredSettings.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::core {

ActivityRecords::ActivityRecords(SecureStore& store, MacNotices& notices, const platform::Defaults& defaults,
                                 const Clock& clock)
    : store_(store), notices_(notices), defaults_(defaults), clock_(clock), file_(store.initial().activity) {
    // A session the previous run left open counts zero minutes.
    for (auto& session : file_.sessions) {
        if (!session.end)
            session.end = session.start;
    }
}

void ActivityRecords::startSession(const AccessFacts& access, const LeaseFacts& lease, bool quiet) {
    SessionRecord session{Uuid::random(), access.id,      access.displayName(), lease.browser,
                          lease.address,  access.isLocal, lease.since,          std::nullopt};
    {
        std::scoped_lock lock(mutex_);
        file_.sessions.push_back(session);
    }
    pruneAndSave();
    if (!quiet && !lease.isAgent)
        notices_.post(MacNotice::connected(session), lease.since);
}

void ActivityRecords::endSession(const Uuid& accessID, SessionEnd why, bool quiet) {
    const auto now = clock_.now();
    // Carries the closed session out of the lock. It stays empty when the access had no open
    // session; then nothing is posted, but the log is still pruned and saved.
    std::optional<SessionRecord> closed;
    {
        std::scoped_lock lock(mutex_);
        closed = file_.closeSession(accessID, now);
    }
    pruneAndSave();
    if (closed && !quiet)
        notices_.post(MacNotice::left(*closed, why, storedIdleMinutes(defaults_)), now);
}

void ActivityRecords::notifyPaused(const AccessFacts& access, const std::optional<Device>& disconnected,
                                   WallTime at) {
    notices_.post(MacNotice::paused(access, disconnected, at), at);
}

void ActivityRecords::recordRejection(RejectionRecord record, const std::optional<AccessFacts>& access,
                                      const std::optional<std::string>& removedName) {
    const auto key = addressKey(record.address);
    // `record` is moved into the log below, so the notice needs its own copy.
    const RejectionRecord copy = record;
    bool added = false;
    {
        std::scoped_lock lock(mutex_);
        added = file_.appendRejection(std::move(record), key);
    }
    pruneAndSave();
    if (added)
        notices_.post(MacNotice::rejection(copy, access, removedName), copy.date);
}

void ActivityRecords::pruneAndSave() {
    const auto now = clock_.now();
    // A kept day is a span of 86,400 s, not a calendar day: 30 days put the cut-off 2,592,000 s
    // before now.
    const auto cutOff = now - std::chrono::seconds(storedActivityDays(defaults_) * 86'400);
    ActivityFile copy;
    {
        std::scoped_lock lock(mutex_);
        file_.prune(cutOff, now);
        // Copied under the same lock as the pruning, so no other change falls between the two.
        copy = file_;
    }
    store_.scheduleActivityWrite(std::move(copy));
}

ActivityFile ActivityRecords::file() const {
    std::scoped_lock lock(mutex_);
    return file_;
}

}  // namespace lumvane::core
