#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/Access.h"
#include "access/AccessFile.h"
#include "access/Lease.h"
#include "base/Clock.h"
#include "core/ActivityFile.h"
#include "core/SessionEnd.h"

namespace lumvane::access {

// The services the registry calls while holding its lock. Every call only queues work (a
// scheduled keychain write, an appended record, a handed-on notice), takes only its own inner
// lock, and never calls back into the registry.

using core::RejectionReason;
using core::RejectionRecord;
using core::SessionEnd;

// Where the stored part of the registry goes after every change.
class AccessFileSink {
  public:
    virtual ~AccessFileSink() = default;
    // Replaces the stored document's accesses and makes sure a write follows; returns at once.
    virtual void scheduleWrite(const AccessFile& file) = 0;
};

// The activity log of sessions and refused attempts, which also posts the session notices.
class RegistryActivity {
  public:
    virtual ~RegistryActivity() = default;
    // Records a session that `lease` just began; posts the connected notice unless quiet or an
    // agent's.
    virtual void startSession(const Access& access, const Lease& lease, bool quiet) = 0;
    // Closes the access's open session; posts the departure notice unless quiet.
    virtual void endSession(const Uuid& accessID, SessionEnd why, bool quiet) = 0;
    // Posts the paused notice naming the disconnected person, if any.
    virtual void notifyPaused(const Access& access, const std::optional<Device>& disconnected,
                              core::WallTime at) = 0;
    // Records a refused attempt; `access` (may be null) is the access it concerned and
    // `removedName` the former name of a removed access whose token was used.
    virtual void recordRejection(const RejectionRecord& rejection, const Access* access,
                                 const std::optional<std::string>& removedName) = 0;
};

// The owner's notices that the registry posts itself.
class RegistryNotices {
  public:
    virtual ~RegistryNotices() = default;
    // An address made its 10th unknown-token attempt within a minute.
    virtual void postLockedOut(const std::string& browser, const std::string& address,
                               core::WallTime now) = 0;
    // A cookie of an access removed 30 s or more ago came back.
    virtual void postAccessRemoved(const std::string& accessName, const std::string& browser,
                                   const std::string& address, core::WallTime now) = 0;
    // Sharing was turned off; `names` are the display names of the accesses whose people left.
    virtual void postSharingStopped(const std::vector<std::string>& names, core::WallTime now) = 0;
};

}  // namespace lumvane::access
