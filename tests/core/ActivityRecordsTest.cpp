#include <gtest/gtest.h>

#include "core/ActivityRecords.h"
#include "core/AddressKey.h"
#include "platform/defaults/Defaults.h"
#include "support/FailingKeychain.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace lumvane::core {
namespace {

using std::chrono::seconds;

const Uuid kAccessID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

class ActivityRecordsTest : public ::testing::Test {
  protected:
    ActivityRecordsTest() {
        notices_.installDelivery([this](const MacNotice& notice) {
            posted_.push_back(notice);
            std::promise<bool> taken;
            taken.set_value(true);
            return taken.get_future().share();
        });
    }
    std::unique_ptr<SecureStore> makeStore() {
        // The records never look at the registry's part: any JSON reads.
        AccessesCodec anyAccesses{.check = [](std::string_view) { return std::optional<std::string>(); }};
        return std::make_unique<SecureStore>(platform::Keychains{keychain_, keychain_}, record_,
                                             std::move(anyAccesses));
    }
    RejectionRecord refusal(std::string address, RejectionReason reason,
                            std::optional<std::string> name = "Ana") {
        return {clock_.now(), std::move(address), std::move(name), std::move(reason), "Safari"};
    }

    testing::TempFolder temp_;
    testing::FakeClock clock_;
    platform::Defaults defaults_{temp_.file("defaults.json")};
    DataProtectionKeychain record_{[](std::string_view) {}};
    std::shared_ptr<testing::FailingKeychain> keychain_ = std::make_shared<testing::FailingKeychain>();
    std::vector<MacNotice> posted_;
    MacNotices notices_{[](MacNotice::Kind) { return true; }};
    std::unique_ptr<SecureStore> store_ = makeStore();
    std::unique_ptr<ActivityRecords> records_ =
        std::make_unique<ActivityRecords>(*store_, notices_, defaults_, clock_);
};

TEST_F(ActivityRecordsTest, RepeatedRefusalWithinAMinuteIsDropped) {
    struct Case {
        const char* name;
        std::string firstAddress;
        RejectionReason firstReason;
        std::optional<std::string> firstName;
        seconds later;
        std::string secondAddress;
        RejectionReason secondReason;
        std::optional<std::string> secondName;
        bool recorded;
    };
    const auto expired = RejectionReason::expired();
    const Case cases[] = {
        {"59 s later", "10.0.0.1", expired, "Ana", seconds(59), "10.0.0.1", expired, "Ana", false},
        {"60 s later", "10.0.0.1", expired, "Ana", seconds(60), "10.0.0.1", expired, "Ana", true},
        {"one /64 network", "2001:db8:1:2::10", expired, "Ana", seconds(10), "2001:db8:1:2:abcd::1", expired,
         "Ana", false},
        {"two IPv4 addresses", "10.0.0.1", expired, "Ana", seconds(10), "10.0.0.2", expired, "Ana", true},
        {"another holder's device", "10.0.0.1", RejectionReason::inUse({"Safari", "10.0.0.7"}), "Ana",
         seconds(10), "10.0.0.1", RejectionReason::inUse({"Chrome", "10.0.0.8"}), "Ana", false},
        {"unknown token after expired", "10.0.0.1", expired, std::nullopt, seconds(10), "10.0.0.1",
         RejectionReason::unknownToken(), std::nullopt, true},
        {"no name after a name", "10.0.0.1", RejectionReason::unknownToken(), "Ana", seconds(10), "10.0.0.1",
         RejectionReason::unknownToken(), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityFile file;
        RejectionRecord first{clock_.now(), c.firstAddress, c.firstName, c.firstReason, std::nullopt};
        ASSERT_TRUE(file.appendRejection(first, addressKey(first.address)));
        RejectionRecord second{clock_.now() + c.later, c.secondAddress, c.secondName, c.secondReason,
                               std::nullopt};
        EXPECT_EQ(file.appendRejection(second, addressKey(second.address)), c.recorded);
    }
}

TEST_F(ActivityRecordsTest, StoredRefusalWithoutReasonIsNeverADuplicate) {
    ActivityFile file;
    file.rejections.push_back({clock_.now(), "10.0.0.1", "Ana", std::nullopt, std::nullopt});
    EXPECT_TRUE(file.appendRejection(
        {clock_.now(), "10.0.0.1", "Ana", RejectionReason::expired(), std::nullopt}, "10.0.0.1"));
}

TEST_F(ActivityRecordsTest, OnlyTheMostRecentThousandAddressGroupsAreKept) {
    ActivityFile file;
    for (int i = 0; i < 1001; ++i) {
        const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ASSERT_TRUE(file.appendRejection(
            {clock_.now(), address, "Ana", RejectionReason::expired(), std::nullopt}, address));
    }
    ASSERT_EQ(file.rejections.size(), 1000u);
    EXPECT_EQ(file.rejections.front().address, "10.0.0.1");

    ActivityFile oneGroup;
    for (int i = 0; i < 5000; ++i) {
        oneGroup.appendRejection(
            {clock_.now() + seconds(60 * i), "10.0.0.1", "Ana", RejectionReason::expired(), std::nullopt},
            "10.0.0.1");
    }
    EXPECT_EQ(oneGroup.rejections.size(), 5000u);
}

TEST_F(ActivityRecordsTest, RefusalIsRecordedSavedAndNoticedOnce) {
    const AccessFacts access{kAccessID, "Ana", false, false};
    records_->recordRejection(refusal("10.0.0.1", RejectionReason::expired()), access, std::nullopt);
    clock_.advance(seconds(30));
    records_->recordRejection(refusal("10.0.0.1", RejectionReason::expired()), access, std::nullopt);
    EXPECT_EQ(records_->file().rejections.size(), 1u);
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0].identifier, "rejected-expired-" + kAccessID.text() + "-10.0.0.1");
    ASSERT_TRUE(store_->flush(seconds(5)));
    auto stored = SecureStore::readItem({keychain_, keychain_}, "com.kestaron.Lumvane", "data", true);
    EXPECT_NE(stored.bytes->find("\"reason\":{\"expired\":{}}"), std::string::npos);
}

TEST_F(ActivityRecordsTest, PruningKeepsTheChosenNumberOfDays) {
    defaults_.set("activityDays", platform::DefaultsValue{std::int64_t{30}});
    const auto now = clock_.now();
    const auto daysAgo = [&](int days, int extraSeconds = 0) {
        return now - seconds(days * 86'400 + extraSeconds);
    };
    ActivityFile file;
    file.sessions.push_back(
        {Uuid::random(), kAccessID, "gone", "b", "a", false, daysAgo(40), daysAgo(30, 1)});
    file.sessions.push_back({Uuid::random(), kAccessID, "kept", "b", "a", false, daysAgo(40), daysAgo(29)});
    file.sessions.push_back({Uuid::random(), kAccessID, "open", "b", "a", false, daysAgo(400), std::nullopt});
    file.rejections.push_back(
        {daysAgo(30), "exactly at the cut-off", std::nullopt, std::nullopt, std::nullopt});
    file.rejections.push_back({daysAgo(30, 1), "gone", std::nullopt, std::nullopt, std::nullopt});
    file.prune(now - seconds(30 * 86'400), now);
    ASSERT_EQ(file.sessions.size(), 2u);
    EXPECT_EQ(file.sessions[0].accessName, "kept");
    EXPECT_EQ(file.sessions[1].accessName, "open");
    ASSERT_EQ(file.rejections.size(), 1u);
    EXPECT_EQ(file.rejections[0].address, "exactly at the cut-off");

    // The records read the setting on each save.
    records_->recordRejection({daysAgo(31), "10.0.0.3", "Ana", RejectionReason::expired(), std::nullopt}, {},
                              {});
    EXPECT_TRUE(records_->file().rejections.empty());
}

TEST_F(ActivityRecordsTest, SessionsOpenAtTheLastQuitCountZeroMinutes) {
    ActivityFile stored;
    stored.sessions.push_back(
        {Uuid::random(), kAccessID, "Ana", "b", "a", false, clock_.now(), std::nullopt});
    store_->scheduleActivityWrite(stored);
    ASSERT_TRUE(store_->flush(seconds(5)));
    store_ = makeStore();
    ActivityRecords records(*store_, notices_, defaults_, clock_);
    ASSERT_EQ(records.file().sessions.size(), 1u);
    EXPECT_EQ(records.file().sessions[0].end, clock_.now());
}

TEST_F(ActivityRecordsTest, SessionsBeginAndEndWithTheirNotices) {
    const AccessFacts access{kAccessID, "Ana", false, false};
    records_->startSession(access, {"Safari", "10.0.0.1", clock_.now(), false}, false);
    records_->startSession(access, {"Agent", "::1", clock_.now(), true}, false);
    records_->startSession(access, {"Firefox", "10.0.0.2", clock_.now(), false}, true);
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0].kind, MacNotice::Kind::session);

    clock_.advance(seconds(90));
    records_->endSession(kAccessID, SessionEnd::pageClosed, false);
    const auto sessions = records_->file().sessions;
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[2].end, clock_.now());
    EXPECT_FALSE(sessions[1].end);
    ASSERT_EQ(posted_.size(), 2u);
    EXPECT_EQ(posted_[1].identifier, "left-" + sessions[2].id.text());

    records_->endSession(kAccessID, SessionEnd::pageClosed, true);
    EXPECT_TRUE(records_->file().sessions[1].end);
    EXPECT_EQ(posted_.size(), 2u);
}

}  // namespace
}  // namespace lumvane::core
