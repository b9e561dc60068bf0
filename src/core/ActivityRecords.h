#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "core/AccessFacts.h"
#include "core/ActivityFile.h"
#include "core/MacNotices.h"
#include "core/SecureStore.h"
#include "core/SessionEnd.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::core {

// What the activity records need of the lease that began a session. The registry makes one from
// its own lease. A plain value.
struct LeaseFacts {
    std::string browser;
    std::string address;
    WallTime since;
    bool isAgent = false;
};

// The application's recorder of sessions and refused attempts: keeps them in memory, drops what is
// older than the owner's number of days, hands every change to the secure store and posts the
// owner's notices. Thread-safe; callers may hold the registry's lock, since this lock is innermost
// and the store, the notices and the user defaults are called only after it is released.
class ActivityRecords {
  public:
    // All four are borrowed and must outlive the records. Starts from the store's stored activity,
    // with the sessions a previous run left open closed at their start (in memory only).
    ActivityRecords(SecureStore& store, MacNotices& notices, const platform::Defaults& defaults,
                    const Clock& clock);

    // Records the session that a lease just began; notices it unless `quiet` or an agent's.
    void startSession(const AccessFacts& access, const LeaseFacts& lease, bool quiet);
    // Closes the access's newest open session now; notices the departure unless `quiet`.
    void endSession(const Uuid& accessID, SessionEnd why, bool quiet);
    // Notices a pause; records nothing.
    void notifyPaused(const AccessFacts& access, const std::optional<Device>& disconnected, WallTime at);
    // Records a refused attempt unless it repeats the last one of its kind within 60 s, and notices
    // it when recorded. `access` is absent for an unknown token; `removedName` names a removed
    // access whose token was used.
    void recordRejection(RejectionRecord record, const std::optional<AccessFacts>& access,
                         const std::optional<std::string>& removedName);
    // Drops what is older than the kept days and hands the rest to the store.
    void pruneAndSave();

    // A copy of the current records.
    ActivityFile file() const;

  private:
    SecureStore& store_;
    MacNotices& notices_;
    const platform::Defaults& defaults_;
    const Clock& clock_;

    mutable std::mutex mutex_;
    ActivityFile file_;  // Guarded by mutex_.
};

}  // namespace lumvane::core
