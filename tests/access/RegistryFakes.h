#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "access/Secrets.h"
#include "access/SimulatorFeedsService.h"
#include "support/FakeClock.h"

namespace lumvane::access::testing {

using namespace std::chrono_literals;

// Keeps every file the registry hands on.
class FakeStore final : public AccessFileSink {
  public:
    void scheduleWrite(const AccessFile& file) override {
        std::scoped_lock lock(mutex_);
        writes_.push_back(file);
    }
    std::size_t writes() const {
        std::scoped_lock lock(mutex_);
        return writes_.size();
    }
    AccessFile last() const {
        std::scoped_lock lock(mutex_);
        // Before the first write this answers a default file, so an empty field here does not show
        // by itself that something was written. Compare writes() for that.
        return writes_.empty() ? AccessFile{} : writes_.back();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<AccessFile> writes_;
};

// The records copy ids and values instead of keeping references, so they stay readable after the
// access or lease is gone.
struct StartedSession {
    Uuid accessID;
    std::int64_t session;
    bool quiet;
};
struct EndedSession {
    Uuid accessID;
    SessionEnd why;
    bool quiet;
};
struct RecordedRejection {
    RejectionRecord rejection;
    std::optional<Uuid> accessID;
    std::optional<std::string> removedName;
};

// The mutex covers the appends only. Tests read the vectors directly, which is sound only while no
// other thread is calling the fake.
class FakeActivity final : public RegistryActivity {
  public:
    void startSession(const Access& access, const Lease& lease, bool quiet) override {
        std::scoped_lock lock(mutex);
        started.push_back({access.id, lease.session, quiet});
    }
    void endSession(const Uuid& accessID, SessionEnd why, bool quiet) override {
        std::scoped_lock lock(mutex);
        ended.push_back({accessID, why, quiet});
    }
    void notifyPaused(const Access& access, const std::optional<Device>& device, core::WallTime) override {
        std::scoped_lock lock(mutex);
        paused.emplace_back(access.id, device);
    }
    void recordRejection(const RejectionRecord& rejection, const Access* access,
                         const std::optional<std::string>& removedName) override {
        std::scoped_lock lock(mutex);
        // The access may be null, which is recorded as an empty id. Only the id is copied, so the
        // pointer need not outlive the call.
        rejections.push_back(
            {rejection, access ? std::optional<Uuid>(access->id) : std::nullopt, removedName});
    }

    std::mutex mutex;
    std::vector<StartedSession> started;
    std::vector<EndedSession> ended;
    std::vector<std::pair<Uuid, std::optional<Device>>> paused;
    std::vector<RecordedRejection> rejections;
};

class FakeNotices final : public RegistryNotices {
  public:
    void postLockedOut(const std::string& browser, const std::string& address, core::WallTime) override {
        std::scoped_lock lock(mutex);
        lockedOut.push_back(browser + " " + address);
    }
    void postAccessRemoved(const std::string& name, const std::string&, const std::string& address,
                           core::WallTime) override {
        std::scoped_lock lock(mutex);
        removed.push_back(name + " " + address);
    }
    void postSharingStopped(const std::vector<std::string>& names, core::WallTime) override {
        std::scoped_lock lock(mutex);
        sharingStopped.push_back(names);
    }

    std::mutex mutex;
    std::vector<std::string> lockedOut;
    std::vector<std::string> removed;
    std::vector<std::vector<std::string>> sharingStopped;
};

// Records what the sweep asks of the feeds and recordings; the test decides who is connected.
class FakeFeeds final : public SimulatorFeedsService, public RecordingService {
  public:
    // Both calls go into one list, so a test can check their order as well as their number.
    void pruneViewers() override { calls.push_back("pruneViewers"); }
    void updateWatchers() override { calls.push_back("updateWatchers"); }
    std::set<VideoHolder> connectedHolders() override { return connected; }
    std::set<VideoHolder> uploadingHolders() override { return uploading; }
    // The predicate runs over known, not over connected, so a holder must be in known to be seen
    // as dropped. Nothing is taken out of known, and a second matching call records the same
    // holder again.
    void dropHolders(const std::function<bool(const VideoHolder&)>& test) override {
        for (const VideoHolder& holder : known) {
            if (test(holder))
                dropped.push_back(holder);
        }
    }
    void forgetChoiceOfPinned(const VideoHolder& holder) override { forgottenChoices.push_back(holder); }
    void forgetAccess(const Uuid& accessID) override { forgottenAccesses.push_back(accessID); }
    std::set<VideoHolder> activeRecordingHolders() override { return recording; }
    void stopRecordingsHeldBy(const VideoHolder& holder) override {
        // A stop is recorded only for a holder the test listed as recording. The set is left as it
        // is, so the recording goes on until the test changes it.
        if (recording.contains(holder))
            stoppedRecordings.push_back(holder);
    }

    std::set<VideoHolder> connected, uploading, recording, known;
    std::vector<std::string> calls;
    std::vector<VideoHolder> dropped, forgottenChoices, stoppedRecordings;
    std::vector<Uuid> forgottenAccesses;
};

// A registry with fakes around it and a clock the test moves.
class RegistryTest : public ::testing::Test {
  public:  // table rows reach the fixture through a reference
    static constexpr const char* kAddress = "192.168.1.20";
    static constexpr const char* kBrowser = "Safari (iPhone)";

    // May be called again within a test: the new registry replaces the old one, with its leases,
    // while the fakes keep what they recorded so far.
    void start(AccessFile initial, bool isFirstLaunch = false) {
        registry = std::make_unique<AccessRegistry>(
            AccessRegistry::Services{.store = store,
                                     .activity = activity,
                                     .notices = notices,
                                     .clock = clock,
                                     .makeSecret = [this]() -> std::optional<std::string> {
                                         // Read at each call, so a test can make secrets fail
                                         // after the registry has started.
                                         if (secretsFail)
                                             return std::nullopt;
                                         return makeSecret();
                                     },
                                     .idleMinutes = [this] { return idleMinutes.load(); }},
            std::move(initial), isFirstLaunch);
    }

    // An access to put in the initial file; `tweak` sets what the test needs.
    static Access access(std::string name, const std::function<void(Access&)>& tweak = {}) {
        // Takes the secret straight from makeSecret, so secretsFail has no effect on accesses made
        // here.
        Access made{.id = Uuid::random(), .name = std::move(name), .token = *makeSecret()};
        // The tweak runs last and can therefore replace the generated id, name or token too.
        if (tweak)
            tweak(made);
        return made;
    }

    core::WallTime now() const { return clock.now(); }

    // Signs a browser in with the access's token and answers the cookie secret.
    std::string signIn(const Access& access, const std::string& address = kAddress, bool isAgent = false,
                       std::optional<std::string> cookie = {}) {
        // The token check and the grant share one lock, so the registry cannot change between
        // them.
        auto grant = registry->withLock([&](AccessRegistry::Locked& locked) {
            auto checked = locked.checkToken(access.token, kBrowser, address, now());
            EXPECT_TRUE(checked.ok()) << describe(checked.error().kind);
            return locked.grantSignIn(*checked, cookie, isAgent, now());
        });
        EXPECT_TRUE(grant.ok());
        return grant->identifier;
    }

    GateResult lease(const std::string& cookie, const std::string& address = kAddress,
                     bool startsSession = true) {
        return registry->takeLease(cookie, kBrowser, address, startsSession);
    }

    FakeStore store;
    FakeActivity activity;
    FakeNotices notices;
    lumvane::testing::FakeClock clock;
    // Atomic because the registry reads these two through callbacks, which may run on another
    // thread than the test's.
    std::atomic<bool> secretsFail{false};
    std::atomic<std::int64_t> idleMinutes{10};
    // Declared last so that it is destroyed first: its services refer to the fakes, the clock and
    // the fixture itself.
    std::unique_ptr<AccessRegistry> registry;
};

// The refusal's case, or "allowed".
inline std::string outcome(const GateResult& result) {
    return result.ok() ? "allowed" : std::string(describe(result.error().kind));
}

}  // namespace lumvane::access::testing
