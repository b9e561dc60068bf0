/*
 * Checks how notices are built from session, access and certificate facts, and which of them
 * MacNotices passes on. The builders return an optional that is empty when there is nothing to
 * tell, and the identifiers they give are compared as text. The second fixture posts finished
 * notices with a time given as an argument, so an hour of quiet passes without waiting. Whether a
 * post succeeds depends on the switch, on the quiet still running and on a delivery function being
 * installed.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/MacNotices.h"
#include "texts/Texts.h"

namespace lumvane::core {
namespace {

using std::chrono::seconds;

const Uuid kNoticeAccessID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kSessionID = *Uuid::parse("0D4C1E52-8E55-4F5C-9C4B-33F0E24B1A10");
// A whole number of seconds, so the same digits can be expected at the end of identifiers such as
// "sharing-stopped-1772357400".
const WallTime kNow = WallTime(seconds(1'772'357'400));

class MacNoticeTest : public ::testing::Test {
  protected:
    // The expected titles and bodies are English, so the language is fixed here and released in
    // TearDown, before other tests of the process run.
    void SetUp() override { setLanguageOverride(Language::english); }
    void TearDown() override { setLanguageOverride(std::nullopt); }

    // The two times lie ten minutes apart, yet the idle notice speaks of 15 minutes: that number
    // comes from the last argument of left, not from the record.
    SessionRecord session(bool isLocal = false) {
        return {kSessionID, kNoticeAccessID, "Ana", "Safari", "10.0.0.5", isLocal, kNow - seconds(600), kNow};
    }
};

TEST_F(MacNoticeTest, BuildersGiveTheirIdentifiersAndNothingWhenThereIsNothingToTell) {
    const AccessFacts ana{kNoticeAccessID, "Ana", false, false};
    const AccessFacts local{kNoticeAccessID, "This Mac", true, false};
    const RejectionRecord unknown{kNow, "10.0.0.9", std::nullopt, RejectionReason::unknownToken(),
                                  std::nullopt};
    struct Case {
        const char* name;
        std::optional<MacNotice> notice;
        std::optional<std::string> identifier;  // none: nil expected
    };
    // The certificate rows mark the limit: 864,000 seconds are 10 days and give a notice, while
    // 1,209,600 seconds are exactly 14 days and give none. An expired session takes a refusal's
    // identifier, built from the access and the address, where an idle one uses the session's own
    // ID.
    const Case cases[] = {
        {"connected", MacNotice::connected(session()), "connected-" + kSessionID.text()},
        {"connected local", MacNotice::connected(session(true)), std::nullopt},
        {"left idle", MacNotice::left(session(), SessionEnd::idle, 15), "left-" + kSessionID.text()},
        {"left expired", MacNotice::left(session(), SessionEnd::expired, 15),
         "rejected-expired-" + kNoticeAccessID.text() + "-10.0.0.5"},
        {"left by owner", MacNotice::left(session(), SessionEnd::byOwner, 15), std::nullopt},
        {"left local", MacNotice::left(session(true), SessionEnd::pageClosed, 15), std::nullopt},
        {"unknown token without access", MacNotice::rejection(unknown, std::nullopt, std::nullopt),
         "rejected-unknownToken--10.0.0.9"},
        {"refusal without reason",
         MacNotice::rejection({kNow, "10.0.0.9", "Ana", std::nullopt, std::nullopt}, ana, std::nullopt),
         std::nullopt},
        {"refusal of the local access", MacNotice::rejection(unknown, local, std::nullopt), std::nullopt},
        {"removed access", MacNotice::rejection(unknown, std::nullopt, std::string("Old")),
         "rejected-removed-Old-10.0.0.9"},
        {"in use",
         MacNotice::rejection(
             {kNow, "10.0.0.9", "Ana", RejectionReason::inUse({"Chrome", "10.0.0.2"}), "Safari"}, ana,
             std::nullopt),
         "rejected-inUse-" + kNoticeAccessID.text() + "-10.0.0.9"},
        {"locked out", MacNotice::lockedOut("Safari", "10.0.0.9"), "locked-out-10.0.0.9"},
        {"sharing stopped", MacNotice::sharingStopped({}, kNow), "sharing-stopped-1772357400"},
        {"paused", MacNotice::paused(ana, std::nullopt, kNow),
         "paused-" + kNoticeAccessID.text() + "-1772357400"},
        {"paused local", MacNotice::paused(local, std::nullopt, kNow), std::nullopt},
        {"simulator off watched only locally",
         MacNotice::simulatorOff("UDID", "iPhone", {kNoticeAccessID}, {local}, kNow), std::nullopt},
        {"simulator off", MacNotice::simulatorOff("UDID", "iPhone", {kNoticeAccessID}, {local, ana}, kNow),
         "simulator-off-UDID-1772357400"},
        {"update", MacNotice::updateAvailable("2.1", "210"), "update-210"},
        {"own certificate 10 days before expiry",
         MacNotice::certificateExpiry(MacNotice::ServedCertificateFacts{true, "FP", kNow + seconds(864'000)},
                                      kNow),
         "certificate-FP"},
        {"own certificate 14 days before expiry",
         MacNotice::certificateExpiry(
             MacNotice::ServedCertificateFacts{true, "FP", kNow + seconds(1'209'600)}, kNow),
         std::nullopt},
        {"certificate made by the application",
         MacNotice::certificateExpiry(MacNotice::ServedCertificateFacts{false, "FP", kNow + seconds(60)},
                                      kNow),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must stop the test on a mismatch: a notice that came where none was expected would
        // otherwise lead to reading an empty identifier below.
        ASSERT_EQ(c.notice.has_value(), c.identifier.has_value());
        if (c.notice) {
            EXPECT_EQ(c.notice->identifier, *c.identifier);
        }
    }
}

TEST_F(MacNoticeTest, TextsJoinDevicesAndLines) {
    const auto left = *MacNotice::left(session(), SessionEnd::idle, 15);
    EXPECT_EQ(left.body, "Idle for 15 minutes.\nSafari \u00B7 10.0.0.5");
    EXPECT_EQ(MacNotice::sharingStopped({}, kNow).body, "Nobody can get in until you share again.");
    // The names go in as Zoe, Ana and come out as Ana, Zoe, so the text does not depend on the
    // order in which the sessions were listed.
    EXPECT_EQ(MacNotice::sharingStopped({"Zoe", "Ana"}, kNow).body,
              "Ana and Zoe disconnected.\nNobody can get in until you share again.");
    // The first body line names the device that holds the access, the second the one refused. The
    // refused browser is left empty here, which the text shows as "Not available" before the
    // address.
    const auto inUse = *MacNotice::rejection(
        {kNow, "10.0.0.9", "Ana", RejectionReason::inUse({"Chrome", "10.0.0.2"}), std::nullopt},
        AccessFacts{kNoticeAccessID, "Ana", false, false}, std::nullopt);
    EXPECT_EQ(inUse.body, "It is in use on Chrome \u00B7 10.0.0.2.\nNot available \u00B7 10.0.0.9");
    EXPECT_EQ(inUse.buttons, MacNotice::Buttons::openAccesses);
    // The last fact is true here, and the title then says Guest instead of the name "x".
    const auto guest = *MacNotice::paused(AccessFacts{kNoticeAccessID, "x", false, true},
                                          Device{"Safari", "10.0.0.5"}, kNow);
    EXPECT_EQ(guest.title, "Guest is paused");
}

class MacNoticesTest : public ::testing::Test {
  protected:
    MacNoticesTest() {
        // The delivery answers with a future that is already fulfilled, so no test has to wait for
        // a notification service; what arrived is kept by identifier.
        notices_.installDelivery([this](const MacNotice& notice) {
            delivered_.push_back(notice.identifier);
            std::promise<bool> taken;
            taken.set_value(true);
            return taken.get_future().share();
        });
    }

    // The switch function given to notices_ reads both atomics, so they are declared before it:
    // they exist when it is built and outlive it.
    std::atomic<int> switchReads_{0};
    std::atomic<bool> on_{true};
    MacNotices notices_{[this](MacNotice::Kind) {
        ++switchReads_;
        return on_.load();
    }};
    std::vector<std::string> delivered_;
    const MacNotice refusal_ =
        *MacNotice::rejection({kNow, "10.0.0.9", std::nullopt, RejectionReason::unknownToken(), std::nullopt},
                              std::nullopt, std::nullopt);
};

// The hour runs from the delivered post at 0 seconds. The refused tries at 600 and 3599 do not
// start it again, otherwise the one at 3600 would still be quiet.
TEST_F(MacNoticesTest, RefusalsShareAnHourOfQuiet) {
    EXPECT_TRUE(notices_.post(refusal_, kNow));
    EXPECT_FALSE(notices_.post(refusal_, kNow + seconds(600)));
    EXPECT_FALSE(notices_.post(refusal_, kNow + seconds(3599)));
    // An entry whose end is exactly now is already gone.
    EXPECT_TRUE(notices_.post(refusal_, kNow + seconds(3600)));
    EXPECT_EQ(delivered_.size(), 2u);
}

// The certificate stays quiet even 30 days later, so its quiet has no hourly end. The update goes
// through twice at the same instant, so it has no quiet at all.
TEST_F(MacNoticesTest, CertificateNoticeComesOncePerProcessAndSessionsEveryTime) {
    const auto certificate =
        MacNotice::certificateExpiry(MacNotice::ServedCertificateFacts{true, "FP", kNow + seconds(60)}, kNow);
    EXPECT_TRUE(notices_.post(certificate, kNow));
    EXPECT_FALSE(notices_.post(certificate, kNow + seconds(86'400 * 30)));
    const auto update = MacNotice::updateAvailable("2.1", "210");
    EXPECT_TRUE(notices_.post(update, kNow));
    EXPECT_TRUE(notices_.post(update, kNow));
}

// The second post carries the same time as the first and still succeeds, which shows that a notice
// stopped by the switch starts no quiet hour. The count of two shows that the switch's value is
// not kept between posts.
TEST_F(MacNoticesTest, SwitchIsReadOnEveryPostAndOffMeansNothingIsRemembered) {
    on_ = false;
    EXPECT_FALSE(notices_.post(refusal_, kNow));
    on_ = true;
    EXPECT_TRUE(notices_.post(refusal_, kNow));
    EXPECT_EQ(switchReads_, 2);
    EXPECT_FALSE(notices_.post(std::nullopt, kNow));
}

// Only one second lies between the posts, far inside the hour, so success proves that the
// undeliverable first one was not remembered.
TEST_F(MacNoticesTest, NoticesBeforeTheDeliveryAreDiscardedWithoutQuiet) {
    MacNotices early([](MacNotice::Kind) { return true; });
    EXPECT_FALSE(early.post(refusal_, kNow));
    bool delivered = false;
    early.installDelivery([&](const MacNotice&) {
        delivered = true;
        // A default future has no shared state and must not be waited on. Post still returns true,
        // so its answer means that the notice was handed over, not that the service took it.
        return std::shared_future<bool>();
    });
    EXPECT_TRUE(early.post(refusal_, kNow + seconds(1)));
    EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace lumvane::core
