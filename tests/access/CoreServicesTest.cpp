/*
 * Runs the access registry on the actual store, activity records and notices, with test versions
 * of the keychains, the clock and the delivery. A change goes from the registry through a sink
 * into the store, which writes it to the keychain as part of one document; the next run decodes
 * that document for a new registry. Keychains, defaults and clock belong to the fixture and
 * outlive a run, so a second start() finds what the first one left behind.
 */
#include <gtest/gtest.h>

#include <future>

#include "access/AccessRegistry.h"
#include "access/CoreServices.h"
#include "core/ActivityRecords.h"
#include "core/MacNotices.h"
#include "core/SecureStore.h"
#include "platform/defaults/Defaults.h"
#include "support/FailingKeychain.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace lumvane::access {
namespace {

using namespace std::chrono_literals;

// One run of the application: the store over the test's keychains, the activity records, the
// notice poster (delivering into `delivered`) and the registry on top, as the shared ones are made.
struct AppRun {
    AppRun(const platform::Keychains& keychains, core::DataProtectionKeychain& dataProtection,
           const platform::Defaults& defaults, const core::Clock& clock,
           std::vector<core::MacNotice>& delivered)
        : store([&] {
              core::SecureStore::Options options;
              options.accesses = accessesCodec();
              options.keychains = keychains;
              // The store is given only the addresses of this keychain and of the clock, so both
              // have to outlive the run.
              options.dataProtection = &dataProtection;
              options.clock = &clock;
              return options;
          }()),
          notices([](core::MacNotice::Kind) { return true; }),
          activity(store, notices, defaults, clock),
          storeSink(store),
          activitySink(activity),
          noticeSink(notices) {
        notices.installDelivery([&delivered](const core::MacNotice& notice) {
            delivered.push_back(notice);
            // The promise is fulfilled before its future is handed out, so whoever waits for the
            // delivery gets true at once.
            std::promise<bool> taken;
            taken.set_value(true);
            return taken.get_future().share();
        });
        // Accesses that cannot be decoded do not stop the start: the registry then begins with an
        // empty AccessFile. The store has to be built by now, because the text comes from it.
        auto initial = decodeAccessFile(store.initial().accessesJson);
        registry = std::make_unique<AccessRegistry>(
            AccessRegistry::Services{
                .store = storeSink, .activity = activitySink, .notices = noticeSink, .clock = clock},
            initial.ok() ? *initial : AccessFile{}, store.isFirstLaunch());
    }

    // The order of these members matters. Each is built from those above it, and on destruction
    // the registry goes first, while the sinks and the objects behind them still exist.
    core::SecureStore store;
    core::MacNotices notices;
    core::ActivityRecords activity;
    StoreSink storeSink;
    ActivitySink activitySink;
    NoticeSink noticeSink;
    std::unique_ptr<AccessRegistry> registry;
};

class CoreServicesTest : public ::testing::Test {
  protected:
    // The capture covers only the building of the run, so log_ holds what was printed while the
    // stored data was loaded.
    std::unique_ptr<AppRun> start() {
        ::testing::internal::CaptureStdout();
        auto run = std::make_unique<AppRun>(platform::Keychains{protected_, files_}, record_, defaults_,
                                            clock_, delivered_);
        log_ += ::testing::internal::GetCapturedStdout();
        return run;
    }
    // Reads the protected keychain directly, past the store, and so shows what was really written.
    // No such item gives nullopt.
    std::optional<std::string> stored(const std::string& account) {
        auto found =
            protected_->memory().find(platform::KeychainQuery::password("com.kestaron.Lumvane", account));
        if (!found.item)
            return std::nullopt;
        return std::string(found.item->value.begin(), found.item->value.end());
    }

    lumvane::testing::TempFolder folder_;
    // The path is taken from folder_, which therefore has to be declared first.
    platform::Defaults defaults_{folder_.path() + "/defaults.json"};
    core::DataProtectionKeychain record_{[](std::string_view) {}};
    std::shared_ptr<lumvane::testing::FailingKeychain> protected_ =
        std::make_shared<lumvane::testing::FailingKeychain>();
    std::shared_ptr<lumvane::testing::FailingKeychain> files_ =
        std::make_shared<lumvane::testing::FailingKeychain>();
    lumvane::testing::FakeClock clock_{core::WallTime(1'772'357'400s)};  // 2026-03-01T09:30:00Z
    std::vector<core::MacNotice> delivered_;
    std::string log_;
};

TEST_F(CoreServicesTest, AChangeReachesTheStoredDocumentAndTheNextRunReadsIt) {
    // Kept outside the block because the second run has to accept the cookie that the first one
    // granted. The block ends the first run before the next begins.
    std::string cookie;
    {
        auto run = start();
        ASSERT_TRUE(run->store.isFirstLaunch());
        ::testing::internal::CaptureStdout();
        // The final 1 sets the expiry one day after the time on the fixture's clock, as the stored
        // document shows below.
        auto made = run->registry->createAccess("Ana", AccessType::control, std::nullopt, 1);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(made.ok());
        run->registry->setSharing(true);
        cookie = run->registry
                     ->withLock([&](AccessRegistry::Locked& locked) {
                         return locked.grantSignIn(*made, std::nullopt, false, clock_.now());
                     })
                     ->identifier;
        ASSERT_TRUE(run->registry->takeLease(cookie, "Safari (iPhone)", "192.168.1.20", true).ok());
        // The keychain is read right after this, so pending writes have to be finished first. The
        // wait is limited to five seconds.
        ASSERT_TRUE(run->store.flush(5s));
        const auto document = stored("data");
        ASSERT_TRUE(document);
        // Sorted keys at every level, whole-second ISO dates, the session in the activity.
        EXPECT_EQ(
            document->rfind(
                R"({"accesses":{"accesses":[{"accessType":"control","expiresAt":"2026-03-02T09:30:00Z",)", 0),
            0u)
            << *document;
        EXPECT_NE(document->find(R"("isSharing":true,"signIns":[{"accessID":")"), std::string::npos);
        EXPECT_NE(document->find(R"("activity":{"rejections":[],"sessions":[{"accessID":")"),
                  std::string::npos);
        // The plain cookie must not be stored. The next run can still recognise it, because a
        // sign-in is kept under its hash.
        EXPECT_EQ(document->find(cookie), std::string::npos);
        ASSERT_EQ(delivered_.size(), 1u);  // connected
    }
    auto next = start();
    EXPECT_FALSE(next->store.isFirstLaunch());
    // This succeeds only if the access, its sign-in and the sharing switch have all survived the
    // restart.
    const GateResult admitted = next->registry->takeLease(cookie, "Safari (iPhone)", "192.168.1.20", true);
    ASSERT_TRUE(admitted.ok());
    EXPECT_EQ(admitted->access.name, "Ana");
}

TEST_F(CoreServicesTest, StoredAccessesThatDoNotReadAreKeptAsideAndTheRegistryStartsEmpty) {
    // The text is well-formed JSON, so it is the contents that cannot be read, not the syntax.
    const std::string bad =
        R"({"accesses":{"accesses":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a",)"
        R"("token":"t","accessType":"admin"}]},"activity":{"rejections":[],"sessions":[]}})";
    platform::KeychainItem item;
    item.service = "com.kestaron.Lumvane";
    item.account = "data";
    item.value.assign(bad.begin(), bad.end());
    // Has to happen before start(), because the store loads its data while it is being built.
    ASSERT_EQ(protected_->memory().add(item), platform::kKeychainSuccess);
    auto run = start();
    EXPECT_TRUE(run->store.loadProblem());
    EXPECT_NE(log_.find("could not read the stored data: "), std::string::npos);
    EXPECT_EQ(log_.find("admin"), std::string::npos);  // the reason names keys, never values
    EXPECT_TRUE(run->registry->view().accesses.empty());
    // The unreadable text is kept byte for byte under a second account, named after the clock's
    // seconds, so a later write to data cannot destroy it.
    EXPECT_EQ(stored("unreadable-1772357400"), bad);
}

TEST_F(CoreServicesTest, RegistryNoticesReachThePoster) {
    auto run = start();
    run->registry->setSharing(true);
    for (int i = 0; i < 10; ++i) {
        // Ten different tokens come from one address while the clock stands still, which is just
        // enough for the lockout.
        run->registry->withLock([&](AccessRegistry::Locked& locked) {
            (void)locked.checkToken("unknown" + std::to_string(i), "curl", "10.0.0.1", clock_.now());
        });
    }
    // Turning sharing off is what gives the last notice. Turning it on above gave none.
    run->registry->setSharing(false);
    std::vector<std::string> identifiers;
    for (const auto& notice : delivered_)
        identifiers.push_back(notice.identifier);
    // One unknown-token notice (the rest are quiet), the lockout, and sharing stopped.
    EXPECT_EQ(identifiers, (std::vector<std::string>{"rejected-unknownToken--10.0.0.1", "locked-out-10.0.0.1",
                                                     "sharing-stopped-1772357400"}));
}

}  // namespace
}  // namespace lumvane::access
