// Runs twice from one binary: inside the private session bus of scripts/session-bus, where the
// Secret Service holds everything, and with LUMVANE_WITHOUT_BUS set and an unreachable bus, where
// the file keychain must take over. The locking cases need the bus and run only there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/Base64.h"
#include "base/Digest.h"
#include "core/SecureStore.h"
#include "core/SystemKeychain.h"
#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/KeyringControl.h"
#include "support/Service.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"

namespace lumvane::core {
namespace {

// The registry's reading of the accesses, for stores that keep whatever they read.
const AccessesCodec anyAccesses{.check = [](std::string_view) { return std::optional<std::string>(); }};

// The run without a bus: LUMVANE_WITHOUT_BUS is set, and the session bus then points at nothing
// before GLib first looks for it.
bool isWithoutBus() {
    // The static makes this run once, however often the function is called, so the environment is
    // read and changed only on the first call.
    static const bool withoutBus = [] {
        const char* value = std::getenv("LUMVANE_WITHOUT_BUS");
        // An empty variable counts as not set.
        if (value == nullptr || *value == '\0')
            return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumvane-no-bus", 1);
        return true;
    }();
    return withoutBus;
}

// A tag no other test process uses, since they share the keyring.
std::string uniqueTag() {
    // 9 random bytes are 72 bits, which fill exactly 12 base64 characters with no padding.
    return "com.kestaron.Lumvane.test-" + base64UrlEncode(*randomBytes(9));
}

// Runs the same cases with and without a bus. withoutBus_ selects what is expected: items in the
// Secret Service and no files, or items as files in the temporary folder.
class KeychainIntegration : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!withoutBus_) {
            // The item need not exist. Only the missing-entitlement status means that no service
            // answered, so "not found" lets the test go on.
            const auto probe = secretService_->find(platform::KeychainQuery::password("probe", "probe"));
            LUMVANE_REQUIRE_SERVICE(probe.status != platform::kKeychainMissingEntitlement,
                                    "a Secret Service on the session bus (run under scripts/session-bus)");
        }
    }

    size_t filesInKeychainFolder() const {
        // Iterating over a folder that does not exist would throw, and the folder may be absent as
        // long as nothing has been written to it.
        if (!std::filesystem::exists(files_->folder()))
            return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(files_->folder()), {}));
    }
    // Returns a copy made under the lock, so record_ may add a line from another thread while the
    // caller compares.
    std::vector<std::string> lines() {
        std::scoped_lock lock(mutex_);
        return lines_;
    }

    // Declared first because members are initialized in this order: isWithoutBus() must have
    // redirected the bus address before secretService_ is constructed.
    const bool withoutBus_ = isWithoutBus();
    testing::TempFolder temp_;
    // mutex_ and lines_ stand before record_, whose callback uses them, so they are constructed
    // earlier and destroyed later.
    std::mutex mutex_;
    std::vector<std::string> lines_;
    DataProtectionKeychain record_{[this](std::string_view line) {
        std::scoped_lock lock(mutex_);
        lines_.emplace_back(line);
    }};
    std::shared_ptr<platform::SecretServiceKeychain> secretService_ =
        std::make_shared<platform::SecretServiceKeychain>();
    std::shared_ptr<platform::FileKeychain> files_ =
        std::make_shared<platform::FileKeychain>(temp_.file("keychain"));
    // Comes last because it is built from secretService_, files_ and record_.
    SystemKeychain keychain_{
        {secretService_, files_}, record_, [] { return platform::PrivateKey::generateRsa(1024); }};
};

TEST_F(KeychainIntegration, KeysAndCertificatesLiveInTheKeychainThatCanBeUsed) {
    const auto tag = uniqueTag();
    const auto key = *platform::PrivateKey::generateRsa(1024);
    ASSERT_TRUE(keychain_.storeKey(key, tag).ok());
    // Storing the same key under the same tag again must succeed and not report a duplicate.
    ASSERT_TRUE(keychain_.storeKey(key, tag).ok());
    auto found = keychain_.privateKey(tag);
    // ok() says that the lookup worked and has_value() that there was an item. A missing key is a
    // successful lookup with no value, as the checks after the deletion show.
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_TRUE(**found == key);

    const auto der = testing::selfSignedCertificate(key);
    const auto identifier = randomBytes(20).value();
    platform::KeychainItem certificate;
    certificate.itemClass = platform::KeychainItemClass::certificate;
    certificate.subjectKeyID = identifier;
    certificate.label = "Lumvane";
    certificate.value = der;
    ASSERT_TRUE(keychain_.add(certificate).ok());
    ASSERT_TRUE(keychain_.add(certificate).ok());
    EXPECT_EQ(keychain_.certificate(identifier).value(), der);

    if (withoutBus_) {
        // Several calls have fallen back to the files by now, yet the notice may appear only once.
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"the data protection keychain needs a keychain entitlement; "
                                           "data and keys go to the file-based keychain"});
        // One file for the key and one for the certificate: storing each of them a second time
        // added nothing.
        EXPECT_EQ(filesInKeychainFolder(), 2u);
    } else {
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(filesInKeychainFolder(), 0u);
    }

    // The keyring outlives this test and is shared with other test processes, so what was stored
    // has to be removed again.
    keychain_.deleteKey(tag);
    keychain_.remove(platform::KeychainQuery::certificateWithValue(der));
    EXPECT_FALSE(keychain_.privateKey(tag)->has_value());
    EXPECT_FALSE(keychain_.certificate(identifier)->has_value());
    EXPECT_EQ(filesInKeychainFolder(), 0u);
}

TEST_F(KeychainIntegration, PasswordsAreUpdatedInPlace) {
    const auto account = uniqueTag();
    // Picks the backend this run can use and talks to it directly, not through SystemKeychain. The
    // cast gives both branches the common base type, which the conditional operator could not find
    // between the two classes by itself.
    auto& keychain = withoutBus_ ? static_cast<platform::Keychain&>(*files_) : *secretService_;
    platform::KeychainItem item;
    item.service = "com.kestaron.Lumvane.test";
    item.account = account;
    item.label = "Lumvane";
    item.value = {'{', '}'};
    ASSERT_EQ(keychain.add(item), platform::kKeychainSuccess);
    const auto query = platform::KeychainQuery::password(item.service, account);
    // An update replaces the value alone; the label given to add() must still be there afterwards.
    ASSERT_EQ(keychain.update(query, {'[', ']'}), platform::kKeychainSuccess);
    const auto found = keychain.find(query);
    ASSERT_EQ(found.status, platform::kKeychainSuccess);
    EXPECT_EQ(found.item->value, (std::vector<std::uint8_t>{'[', ']'}));
    EXPECT_EQ(found.item->label, "Lumvane");
    EXPECT_EQ(keychain.remove(query), platform::kKeychainSuccess);
    EXPECT_EQ(keychain.find(query).status, platform::kKeychainItemNotFound);
}

TEST_F(KeychainIntegration, StoredDocumentSurvivesANewStore) {
    SecureStore::Options options;
    options.service = uniqueTag();
    const platform::Keychains keychains{secretService_, files_};
    {
        // The inner scope ends the first store before the second one opens the same service, as a
        // restart would.
        SecureStore first(keychains, record_, anyAccesses, options);
        EXPECT_TRUE(first.isFirstLaunch());
        first.scheduleWrite(R"({"isSharing":true})");
        ASSERT_TRUE(first.flush(std::chrono::seconds(5)));
    }
    SecureStore second(keychains, record_, anyAccesses, options);
    EXPECT_FALSE(second.isFirstLaunch());
    EXPECT_FALSE(second.loadProblem());
    EXPECT_EQ(second.initial().accessesJson, R"({"isSharing":true})");
    // Without a bus the whole document is one file; with a bus nothing may reach the folder.
    EXPECT_EQ(filesInKeychainFolder(), withoutBus_ ? 1u : 0u);
    platform::Keychains{secretService_, files_}
        .pick(!withoutBus_)
        .remove(SecureStore::itemQuery(options.service, "data"));
}

// One run of the application's store: its own Secret Service connection, keychain record and
// store, as a new process would have them.
struct StoreRun {
    // Runs given the same service and files see each other's data. Everything else is new, so
    // nothing can carry over in memory from one run to the next.
    explicit StoreRun(const std::string& service, const std::shared_ptr<platform::FileKeychain>& files) {
        SecureStore::Options options;
        options.service = service;
        store = std::make_unique<SecureStore>(
            platform::Keychains{std::make_shared<platform::SecretServiceKeychain>(), files}, record,
            anyAccesses, std::move(options));
    }

    // Declared before store, so it is still alive while store, which was handed this record, is
    // destroyed.
    DataProtectionKeychain record{[](std::string_view) {}};
    std::unique_ptr<SecureStore> store;
};

// A login keyring that is locked when the application starts, or while it runs, never sends the
// data to the file keychain: after every lock and unlock the next start reads exactly what was
// written last.
class KeychainLocking : public ::testing::Test {
  protected:
    void SetUp() override {
        LUMVANE_REQUIRE_SERVICE(keyring_.isAvailable(),
                                "gnome-keyring with its password (run under scripts/session-bus)");
    }
    void TearDown() override {
        // A failed assertion can leave the keyring locked. It is unlocked first so that the item
        // can be removed and later tests do not start with a locked keyring.
        keyring_.unlock();
        platform::SecretServiceKeychain().remove(SecureStore::itemQuery(service_, "data"));
    }
    size_t filesInKeychainFolder() const {
        if (!std::filesystem::exists(files_->folder()))
            return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(files_->folder()), {}));
    }

    testing::KeyringControl keyring_;
    testing::TempFolder temp_;
    // One name for the whole test, shared by each StoreRun, so that a restart finds the item of
    // the run before it.
    const std::string service_ = uniqueTag();
    std::shared_ptr<platform::FileKeychain> files_ =
        std::make_shared<platform::FileKeychain>(temp_.file("keychain"));
};

TEST_F(KeychainLocking, AccessesAreExactlyTheLastOnesWrittenThroughLocksAndRestarts) {
    {
        // Each block is one run of the application; leaving it destroys the store, and the next
        // block reads only what was kept.
        StoreRun first(service_, files_);
        EXPECT_TRUE(first.store->isFirstLaunch());
        first.store->scheduleWrite(R"({"isSharing":true,"n":1})");
        ASSERT_TRUE(first.store->flush(std::chrono::seconds(10)));
    }

    ASSERT_TRUE(keyring_.lock());
    {
        // Locked at start: not a first launch, a load problem, and nothing saved anywhere.
        StoreRun locked(service_, files_);
        EXPECT_FALSE(locked.store->isFirstLaunch());
        ASSERT_TRUE(locked.store->loadProblem());
        EXPECT_TRUE(locked.store->isSavingBlocked());
        // A locked keyring must not be taken for an absent one, since a missing entitlement is
        // what sends data to the files.
        EXPECT_FALSE(locked.record.isEntitlementMissing());
        // This document must get lost: the next start still expects n = 1, because a store that
        // could not load may not overwrite data it has never seen.
        locked.store->scheduleWrite(R"({"isSharing":false,"n":2})");
        // True means that the flush finished in time, not that anything was saved.
        ASSERT_TRUE(locked.store->flush(std::chrono::seconds(10)));
    }
    EXPECT_EQ(filesInKeychainFolder(), 0u);

    ASSERT_TRUE(keyring_.unlock());
    {
        StoreRun run(service_, files_);
        EXPECT_FALSE(run.store->loadProblem());
        EXPECT_EQ(run.store->initial().accessesJson, R"({"isSharing":true,"n":1})");
        // Guards refused, because the failure callback may run on another thread than the test.
        std::mutex mutex;
        std::vector<platform::KeychainStatus> refused;
        run.store->setSaveFailure([&](platform::KeychainStatus status) {
            std::scoped_lock lock(mutex);
            refused.push_back(status);
        });

        // Locked while running: the writes are refused and stay due.
        ASSERT_TRUE(keyring_.lock());
        run.store->scheduleWrite(R"({"isSharing":false,"n":3})");
        ASSERT_TRUE(run.store->flush(std::chrono::seconds(10)));
        // Replaces the refused n = 3 as the document that is due, so n = 3 must never turn up
        // after a restart.
        run.store->scheduleWrite(R"({"isSharing":false,"n":4})");
        ASSERT_TRUE(run.store->flush(std::chrono::seconds(10)));
        {
            std::scoped_lock lock(mutex);
            // The number of refusals is left open; what counts is that there was one and that each
            // gave the locked status.
            EXPECT_FALSE(refused.empty());
            for (const auto status : refused)
                EXPECT_EQ(status, platform::kKeychainInteractionNotAllowed);
        }
        EXPECT_EQ(filesInKeychainFolder(), 0u);

        // Unlocked again: the flush at quit writes the newest data where it belongs.
        ASSERT_TRUE(keyring_.unlock());
        // Nothing new is scheduled after the unlock, so this flush has to write n = 4 from what
        // the refused attempts left due.
        ASSERT_TRUE(run.store->flush(std::chrono::seconds(10)));
        EXPECT_FALSE(run.record.isEntitlementMissing());
    }

    StoreRun restart(service_, files_);
    EXPECT_FALSE(restart.store->isFirstLaunch());
    EXPECT_FALSE(restart.store->loadProblem());
    // Of the documents 1 to 4, the last start sees 4: 1 was replaced, 2 was blocked and 3 was
    // superseded while the keyring was locked.
    EXPECT_EQ(restart.store->initial().accessesJson, R"({"isSharing":false,"n":4})");
    EXPECT_EQ(filesInKeychainFolder(), 0u);
}

}  // namespace
}  // namespace lumvane::core
