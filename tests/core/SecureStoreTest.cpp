/*
 * Checks how the stored document is read and written, and how SecureStore chooses between the
 * protected and the file-based keychain. The store loads while it is constructed, and what it
 * finds there settles for its lifetime which keychain it writes to and whether saving is blocked.
 * Scheduled changes are written on another thread, so tests call flush before looking at a
 * keychain. Failures set before makeStore act on the load, those set after it act on the writes.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "core/IsoDate.h"
#include "core/SecureStore.h"
#include "support/FailingKeychain.h"
#include "support/FakeClock.h"
#include "texts/CoreTexts.h"

namespace lumvane::core {
namespace {

using platform::KeychainItem;
using platform::KeychainQuery;
using testing::FailingKeychain;

constexpr std::string_view kEntitlementLine =
    "the data protection keychain needs a keychain entitlement; data and keys go to the file-based keychain";

// The registry's strict check stands in as "accesses must be an object with a Boolean isSharing".
AccessesCodec registryLikeCodec() {
    AccessesCodec codec;
    // An empty result means accepted; a text is the reason and ends up in the decoding error after
    // "accesses": in quotes. The check only looks for the key directly followed by a colon, so the
    // test documents are written without a space there.
    codec.check = [](std::string_view json) -> std::optional<std::string> {
        if (json.find("\"isSharing\":") == std::string_view::npos)
            return "\"isSharing\" is missing";
        return std::nullopt;
    };
    // Stands in when a document has no accesses, and has the key that the check asks for.
    codec.emptyJson = R"({"accesses":[],"isSharing":false,"signIns":[]})";
    return codec;
}

// Holds the keychain's writes back until the test lets them through.
class WriteGate {
  public:
    // The write is recorded and announced before it blocks, so waitForWrites can see a write that
    // is still held. Waiting releases the mutex, which lets the test call open and writes
    // meanwhile.
    platform::KeychainStatus pass(std::string_view document, bool useDataProtection) {
        std::unique_lock lock(mutex_);
        writes_.emplace_back(document, useDataProtection);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return status_;
    }
    // The gate stays open afterwards: held writes and later ones pass at once, all with this
    // status.
    void open(platform::KeychainStatus status = platform::kKeychainSuccess) {
        std::scoped_lock lock(mutex_);
        open_ = true;
        status_ = status;
        changed_.notify_all();
    }
    void waitForWrites(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writes_.size() >= count; });
    }
    std::vector<std::pair<std::string, bool>> writes() {
        // Gives a copy made under the lock, so the test can look through it while the store goes
        // on writing.
        std::scoped_lock lock(mutex_);
        return writes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    platform::KeychainStatus status_ = platform::kKeychainSuccess;
    std::vector<std::pair<std::string, bool>> writes_;
};

class SecureStoreTest : public ::testing::Test {
  protected:
    // Without a write function the store writes to the two fixture keychains; with one, each write
    // goes to that function instead. Output is captured around the constructor only, so log_ holds
    // what loading printed and nothing of later writes.
    std::unique_ptr<SecureStore> makeStore(SecureStore::Write write = {}) {
        SecureStore::Options options;
        // The store gets a pointer to the fixture's clock. Tests hold the store in a local
        // variable, so it is gone before the clock.
        options.clock = &clock_;
        options.write = std::move(write);
        ::testing::internal::CaptureStdout();
        auto store = std::make_unique<SecureStore>(platform::Keychains{protected_, files_}, record_,
                                                   registryLikeCodec(), std::move(options));
        log_ = ::testing::internal::GetCapturedStdout();
        return store;
    }
    void put(FailingKeychain& keychain, std::string account, std::string_view document) {
        KeychainItem item;
        item.service = "com.kestaron.Lumvane";
        item.account = std::move(account);
        item.value.assign(document.begin(), document.end());
        // A failed ASSERT leaves only this helper, not the test that called it. A test then goes
        // on without its document and fails at its own checks.
        ASSERT_EQ(keychain.memory().add(item), platform::kKeychainSuccess);
    }
    std::optional<std::string> stored(FailingKeychain& keychain, const std::string& account) {
        auto found = keychain.memory().find(KeychainQuery::password("com.kestaron.Lumvane", account));
        // An item that is not there gives an empty result, which tests compare against to show
        // that a keychain was left alone.
        if (!found.item)
            return std::nullopt;
        return std::string(found.item->value.begin(), found.item->value.end());
    }

    // Collects the statuses of the writes `store` reports refused.
    void collectRefusals(SecureStore& store) {
        store.setSaveFailure([this](platform::KeychainStatus status) {
            // The handler may run on the store's writing thread while the test reads the list,
            // hence the lock here and the copy in refusals.
            std::scoped_lock lock(refusalsMutex_);
            refusals_.push_back(status);
        });
    }
    std::vector<platform::KeychainStatus> refusals() {
        std::scoped_lock lock(refusalsMutex_);
        return refusals_;
    }

    std::mutex refusalsMutex_;
    std::vector<platform::KeychainStatus> refusals_;  // Guarded by refusalsMutex_.
    std::vector<std::string> notes_;
    // Its callback fills notes_, which is therefore declared first and outlives it.
    DataProtectionKeychain record_{[this](std::string_view line) { notes_.emplace_back(line); }};
    std::shared_ptr<FailingKeychain> protected_ = std::make_shared<FailingKeychain>();
    std::shared_ptr<FailingKeychain> files_ = std::make_shared<FailingKeychain>();
    // The seconds of this clock show up in the name of a kept copy, "unreadable-1772357400".
    testing::FakeClock clock_{WallTime(std::chrono::seconds(1'772'357'400))};
    std::string log_;
};

// Written exactly as the encoder writes it: keys sorted, no spaces, dates in whole seconds. The
// rejection has no name or browser, so the round trip also shows that empty fields are left out
// rather than written as null.
constexpr std::string_view kDocument =
    R"({"accesses":{"accesses":[],"isSharing":true,"signIns":[]},"activity":{"rejections":[{"address":"192.168.1.20",)"
    R"("date":"2026-03-01T09:30:00Z","reason":{"inUse":{"from":{"address":"10.0.0.2","browser":"Safari"}}}}],)"
    R"("sessions":[{"accessID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","accessName":"Ana","address":"::1",)"
    R"("browser":"Firefox","end":"2026-03-01T10:00:00Z","id":"0D4C1E52-8E55-4F5C-9C4B-33F0E24B1A10",)"
    R"("isLocal":false,"start":"2026-03-01T09:00:00Z"}]}})";

TEST_F(SecureStoreTest, DocumentRoundTripsWithSortedKeysAndWholeSeconds) {
    auto decoded = decodeStoredData(kDocument, registryLikeCodec());
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->activity.sessions.size(), 1u);
    EXPECT_EQ(decoded->activity.rejections[0].reason, RejectionReason::inUse({"Safari", "10.0.0.2"}));
    EXPECT_EQ(encodeStoredData(*decoded).value(), kDocument);

    StoredData data = *decoded;
    // Adds 999 ms to 09:00:00. It reads back as 09:00:00 and not 09:00:01, so the fraction is cut
    // off, not rounded.
    data.activity.sessions[0].start += std::chrono::milliseconds(999);
    auto again = decodeStoredData(encodeStoredData(data).value(), registryLikeCodec());
    EXPECT_EQ(again->activity.sessions[0].start, decoded->activity.sessions[0].start);
}

TEST_F(SecureStoreTest, DocumentReadingCases) {
    struct Case {
        const char* name;
        std::string_view document;
        bool readable;
    };
    // A part that is missing or null becomes empty, but a part that is there must be complete:
    // activity needs both of its lists. Nothing is repaired or skipped, so one bad entry, such as
    // a date with a fraction, makes the whole document unreadable. The order of the rows matters,
    // because the check after the loop picks one by its index.
    const Case cases[] = {
        {"empty object gives empty parts", "{}", true},
        {"null parts read as missing", R"({"accesses":null,"activity":null})", true},
        {"no activity", R"({"accesses":{"isSharing":false}})", true},
        {"accesses the registry cannot read", R"({"accesses":{"accesses":[]}})", false},
        {"activity without sessions", R"({"activity":{"rejections":[]}})", false},
        {"null end is an open session",
         R"({"activity":{"rejections":[],"sessions":[{"accessID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
         R"("accessName":"a","address":"b","browser":"c","end":null,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
         R"("isLocal":false,"start":"2026-03-01T09:00:00Z"}]}})",
         true},
        {"reason with two keys",
         R"({"activity":{"sessions":[],"rejections":[{"address":"a","date":"2026-03-01T09:00:00Z",)"
         R"("reason":{"expired":{},"unknownToken":{}}}]}})",
         false},
        {"inUse without from",
         R"({"activity":{"sessions":[],"rejections":[{"address":"a","date":"2026-03-01T09:00:00Z",)"
         R"("reason":{"inUse":{}}}]}})",
         false},
        {"date with fraction",
         R"({"activity":{"sessions":[],"rejections":[{"address":"a","date":"2026-03-01T09:00:00.5Z"}]}})",
         false},
        {"date the clock cannot hold",
         R"({"activity":{"sessions":[],"rejections":[{"address":"a","date":"2426-03-01T09:00:00Z",)"
         R"("reason":{"expired":{}}}]}})",
         false},
        {"not JSON", "{\"accesses\":", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeStoredData(c.document, registryLikeCodec());
        EXPECT_EQ(decoded.ok(), c.readable);
        if (decoded.ok() && c.document == "{}") {
            EXPECT_EQ(decoded->accessesJson, registryLikeCodec().emptyJson);
            EXPECT_TRUE(decoded->activity.sessions.empty());
        }
    }
    // Index 6 is the row "reason with two keys"; a row inserted before it moves the number. The
    // key of a reason names its kind, so two keys would leave the kind open.
    auto twoKeys = decodeStoredData(cases[6].document, registryLikeCodec());
    EXPECT_EQ(twoKeys.error(), "Invalid number of keys found, expected one.");
    // The parser's description never quotes the stored bytes, which may hold tokens.
    auto broken = decodeStoredData(R"({"token":"secret-token)", registryLikeCodec());
    EXPECT_EQ(broken.error().find("secret"), std::string::npos);
}

TEST_F(SecureStoreTest, FirstLaunchWithoutTheProtectedKeychainUsesTheFilesOnly) {
    // A missing entitlement means that this keychain can never be used by the program, so the
    // store turns to the files and does not treat it as a failed load. Compare the locked keychain
    // further down, which blocks saving.
    protected_->failEverything(platform::kKeychainMissingEntitlement);
    auto store = makeStore();
    EXPECT_TRUE(store->isFirstLaunch());
    EXPECT_FALSE(store->isSavingBlocked());
    EXPECT_FALSE(store->loadProblem());
    EXPECT_EQ(notes_, std::vector<std::string>{std::string(kEntitlementLine)});

    // Counted after loading, which may ask the protected keychain. Any later call to it, even a
    // failing one, would raise the number.
    const int protectedCalls = protected_->calls;
    store->scheduleWrite(R"({"isSharing":false})");
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
    EXPECT_EQ(protected_->calls, protectedCalls);
    EXPECT_TRUE(stored(*files_, "data")->starts_with(R"({"accesses":{"isSharing":false},"activity":)"));
    // Still the one line from the start: writing does not repeat the note.
    EXPECT_EQ(notes_.size(), 1u);
}

TEST_F(SecureStoreTest, WhereTheDataIsFoundIsWhereItIsWritten) {
    // The protected keychain works here but is empty. The data found in the files decides, and
    // later writes stay there instead of moving or leaving a second copy.
    put(*files_, "data", R"({"accesses":{"isSharing":true}})");
    auto store = makeStore();
    EXPECT_FALSE(store->isFirstLaunch());
    EXPECT_EQ(store->initial().accessesJson, R"({"isSharing":true})");
    EXPECT_EQ(notes_, std::vector<std::string>{"the file-based keychain holds the data"});
    store->scheduleWrite(R"({"isSharing":false})");
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
    EXPECT_FALSE(stored(*protected_, "data"));
    EXPECT_TRUE(stored(*files_, "data")->starts_with(R"({"accesses":{"isSharing":false})"));
}

TEST_F(SecureStoreTest, UnreadableKeychainsBlockSaving) {
    protected_->findStatus = platform::kKeychainIoFailure;
    files_->findStatus = platform::kKeychainIoFailure;
    auto store = makeStore();
    // Nothing could be read, so the store cannot know whether data exists. Calling it a first
    // launch would invite a fresh document over the old one.
    EXPECT_FALSE(store->isFirstLaunch());
    EXPECT_TRUE(store->isSavingBlocked());
    EXPECT_EQ(store->loadProblem()->key, "access_registry_msg_could_not_read_accesses_not_saving");
    EXPECT_NE(log_.find("could not read the keychain: status -36 and -36"), std::string::npos);

    store->scheduleWrite(R"({"isSharing":true})");
    // Succeeds even with no time to wait, because a blocked store leaves nothing due; both
    // keychains stay empty.
    EXPECT_TRUE(store->flush(std::chrono::seconds(0)));
    EXPECT_EQ(protected_->memory().items().size(), 0u);
    EXPECT_EQ(files_->memory().items().size(), 0u);
}

TEST_F(SecureStoreTest, UndecodableDataIsKeptAsideAndTheStoreStartsEmpty) {
    put(*protected_, "data", R"({"accesses":{"accesses":[]}})");
    // Loading copies the bytes that could not be decoded to a new account before the store starts
    // empty. Saving can stay allowed only because that copy exists.
    auto store = makeStore();
    const std::string backup = "unreadable-1772357400";
    EXPECT_EQ(stored(*protected_, backup), R"({"accesses":{"accesses":[]}})");
    EXPECT_NE(log_.find("could not read the stored data: \"accesses\": \"isSharing\" is missing; kept as " +
                        backup),
              std::string::npos);
    // The message names the backup account, so the user can be told where the old data lies.
    EXPECT_EQ(store->loadProblem(), texts::access_registry_msg_could_not_read_accesses(backup));
    EXPECT_FALSE(store->isSavingBlocked());
    EXPECT_EQ(store->initial(), StoredData::empty(registryLikeCodec()));

    store->scheduleWrite(R"({"isSharing":false})");
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
    // The new document takes the place of the broken one under "data", while the copy keeps its
    // own account and its exact bytes.
    EXPECT_TRUE(stored(*protected_, "data")->starts_with(R"({"accesses":{"isSharing":false})"));
    EXPECT_EQ(stored(*protected_, backup), R"({"accesses":{"accesses":[]}})");
}

TEST_F(SecureStoreTest, UndecodableDataThatCannotBeKeptBlocksSaving) {
    put(*protected_, "data", "not a document");
    // Only adding fails: the data can still be found and read, but not copied aside. Saving is
    // then blocked, since the next write would replace the only copy.
    protected_->addStatus = platform::kKeychainIoFailure;
    auto store = makeStore();
    EXPECT_TRUE(store->isSavingBlocked());
    EXPECT_EQ(store->loadProblem()->key, "access_registry_msg_could_not_read_accesses_not_saving");
    // In "not a document" the n could begin null, so parsing stops at the second byte, the o. The
    // line break straight after the position shows that no "kept as" part follows, unlike in the
    // test above.
    EXPECT_NE(log_.find("could not read the stored data: the data is not JSON (at byte 2)\n"),
              std::string::npos)
        << log_;
    store->scheduleWrite(R"({"isSharing":false})");
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
    EXPECT_EQ(stored(*protected_, "data"), "not a document");
}

TEST_F(SecureStoreTest, BurstOfChangesCostsOneWriteOfTheNewestValues) {
    // Declared before the store because the write function refers to it: the store is destroyed
    // first and cannot write into a gate that is gone.
    WriteGate gate;
    auto store = makeStore([&](std::string_view document, bool dp) { return gate.pass(document, dp); });
    store->scheduleWrite(R"({"isSharing":false})");
    gate.waitForWrites(1);  // the first write holds the queue; the next changes pile up behind it
    for (int i = 0; i < 20; ++i)
        store->scheduleWrite(R"({"isSharing":true,"n":)" + std::to_string(i) + "}");
    ActivityFile activity;
    activity.rejections.push_back(
        {clock_.now(), "10.0.0.9", std::nullopt, RejectionReason::expired(), std::nullopt});
    store->scheduleActivityWrite(activity);
    // Has to come before flush, which would otherwise wait behind the held write until its
    // deadline.
    gate.open();
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));

    const auto writes = gate.writes();
    // One held write plus one for everything behind it: 20 documents and an activity change become
    // a single write with n at 19, the last value. Accesses and activity are scheduled separately
    // but written together, so neither overwrites the other with old data.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(
        writes[1].first.starts_with(R"({"accesses":{"isSharing":true,"n":19},"activity":{"rejections":[{)"));
    EXPECT_NE(writes[1].first.find("10.0.0.9"), std::string::npos);
    // The flag tells that the write was meant for the protected keychain, which a store starting
    // with two working, empty keychains prefers.
    EXPECT_TRUE(writes[1].second);
}

TEST_F(SecureStoreTest, FlushGivesUpAtItsDeadlineAndTheWriteStillHappens) {
    WriteGate gate;
    auto store = makeStore([&](std::string_view document, bool dp) { return gate.pass(document, dp); });
    store->scheduleWrite(R"({"isSharing":true})");
    // The gate is closed, so 50 ms pass in vain. False only means that the work is not finished
    // yet; the write is neither cancelled nor lost.
    EXPECT_FALSE(store->flush(std::chrono::milliseconds(50)));
    gate.open();
    EXPECT_TRUE(store->flush(std::chrono::seconds(5)));
    // A count of one shows that the second flush waited for the held write instead of writing the
    // same data again.
    EXPECT_EQ(gate.writes().size(), 1u);
}

TEST_F(SecureStoreTest, FlushWritesWhatWasScheduledJustBeforeIt) {
    auto store = makeStore();
    store->scheduleWrite(R"({"isSharing":true})");
    // A flush directly after scheduling must also cover a write that has not begun, as at the end
    // of the program.
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
    EXPECT_TRUE(stored(*protected_, "data")->starts_with(R"({"accesses":{"isSharing":true})"));
}

TEST_F(SecureStoreTest, RefusedWriteIsReportedAndNotRetriedElsewhere) {
    auto store = makeStore();
    collectRefusals(*store);
    // Set after loading, so the store starts normally with saving allowed and only the write is
    // refused.
    protected_->addStatus = platform::kKeychainIoFailure;
    ::testing::internal::CaptureStdout();
    store->scheduleWrite(R"({"isSharing":true})");
    // True although nothing was saved: flush tells that the tries ended in time, and the refusal
    // is reported through the handler and the log.
    ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
    EXPECT_NE(
        ::testing::internal::GetCapturedStdout().find("could not save the data in the keychain: status -36"),
        std::string::npos);
    // The write, and the flush's second try of the data it left due.
    EXPECT_EQ(refusals(), (std::vector<platform::KeychainStatus>(2, platform::kKeychainIoFailure)));
    // Falling back to the files would split the data between two keychains, so the refused
    // document must not appear there.
    EXPECT_TRUE(files_->memory().items().empty());
}

TEST_F(SecureStoreTest, LockedProtectedKeychainAtStartIsALoadProblemAndTheFilesAreLeftAlone) {
    put(*files_, "data", R"({"accesses":{"isSharing":true}})");
    // Locked is a passing state, unlike a missing entitlement. The protected keychain may hold
    // newer data that cannot be seen now, so the document in the files is neither taken over nor
    // changed.
    protected_->failEverything(platform::kKeychainInteractionNotAllowed);
    auto store = makeStore();
    EXPECT_FALSE(store->isFirstLaunch());
    EXPECT_TRUE(store->isSavingBlocked());
    EXPECT_EQ(store->loadProblem()->key, "access_registry_msg_could_not_read_accesses_not_saving");
    // The record must stay unset, or a keychain that was merely locked would count as unusable.
    EXPECT_FALSE(record_.isEntitlementMissing());
    store->scheduleWrite(R"({"isSharing":false})");
    EXPECT_TRUE(store->flush(std::chrono::seconds(5)));
    EXPECT_EQ(stored(*files_, "data"), R"({"accesses":{"isSharing":true}})");
}

// The data's keychain is chosen at start: a protected keychain that is locked, or goes away, while
// the application runs fails the writes, which stay due there; the file keychain never gets a
// copy that the next run, with the protected keychain back, would not read.
TEST_F(SecureStoreTest, WritesRefusedByTheProtectedKeychainStayDueThereAndMoveNothing) {
    for (const auto status :
         {platform::kKeychainInteractionNotAllowed, platform::kKeychainMissingEntitlement}) {
        SCOPED_TRACE(status);
        // Each pass gets a new, empty protected keychain. The file keychain and the list of
        // refusals carry over, so the files must stay empty through both passes and only the last
        // refusal is compared.
        protected_ = std::make_shared<FailingKeychain>();
        auto store = makeStore();
        collectRefusals(*store);
        // Comes after makeStore: the store has already chosen this keychain while it worked, so
        // even a missing entitlement no longer sends the data to the files.
        protected_->failEverything(status);
        ::testing::internal::CaptureStdout();
        store->scheduleWrite(R"({"isSharing":true})");
        ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(stored(*protected_, "data"));
        EXPECT_TRUE(files_->memory().items().empty());
        // Guards the call to back() below, which needs at least one refusal.
        ASSERT_FALSE(refusals().empty());
        EXPECT_EQ(refusals().back(), status);

        // A success status ends the failure. Nothing new is scheduled before the next flush, so
        // the document that appears is the one refused earlier, kept due by the store.
        protected_->failEverything(platform::kKeychainSuccess);
        ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
        EXPECT_TRUE(stored(*protected_, "data")->starts_with(R"({"accesses":{"isSharing":true})"));
        EXPECT_TRUE(files_->memory().items().empty());
        // A missing entitlement seen only during a write is not recorded; the choice made at start
        // stands.
        EXPECT_FALSE(record_.isEntitlementMissing());
    }
}

}  // namespace
}  // namespace lumvane::core
