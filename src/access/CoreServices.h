#pragma once

#include "access/RegistryServices.h"
#include "core/StoredData.h"

namespace lumvane::core {
class ActivityRecords;
class MacNotices;
class SecureStore;
}  // namespace lumvane::core

namespace lumvane::access {

// The registry's services on the process's core services: the file goes to the secure store as
// JSON text, sessions and refusals to the activity records, and the registry's own notices to
// the notice poster. Each call only queues work. Thread-safe; the services are borrowed and must
// outlive these.

class StoreSink final : public AccessFileSink {
  public:
    explicit StoreSink(core::SecureStore& store) : store_(store) {}
    void scheduleWrite(const AccessFile& file) override;

  private:
    core::SecureStore& store_;
};

class ActivitySink final : public RegistryActivity {
  public:
    explicit ActivitySink(core::ActivityRecords& records) : records_(records) {}
    void startSession(const Access& access, const Lease& lease, bool quiet) override;
    void endSession(const Uuid& accessID, SessionEnd why, bool quiet) override;
    void notifyPaused(const Access& access, const std::optional<Device>& disconnected,
                      core::WallTime at) override;
    void recordRejection(const RejectionRecord& rejection, const Access* access,
                         const std::optional<std::string>& removedName) override;

  private:
    core::ActivityRecords& records_;
};

class NoticeSink final : public RegistryNotices {
  public:
    explicit NoticeSink(core::MacNotices& notices) : notices_(notices) {}
    void postLockedOut(const std::string& browser, const std::string& address, core::WallTime now) override;
    void postAccessRemoved(const std::string& accessName, const std::string& browser,
                           const std::string& address, core::WallTime now) override;
    void postSharingStopped(const std::vector<std::string>& names, core::WallTime now) override;

  private:
    core::MacNotices& notices_;
};

// The strict reading of the registry's file for the secure store, so that a stored document whose
// accesses do not read is kept aside like any unreadable one.
core::AccessesCodec accessesCodec();

}  // namespace lumvane::access
