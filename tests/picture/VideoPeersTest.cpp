#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "access/PageClaims.h"
#include "base/Clock.h"
#include "picture/VideoPeersImpl.h"
#include "picture/WebRTCContext.h"
#include "support/FakeClock.h"
#include "support/WebRTCReceiver.h"

namespace lumvane::picture {
namespace {

using testing::Receiver;

using namespace std::chrono_literals;

const access::VideoHolder kHolder{core::Uuid::random(), "browser-1"};
const access::VideoHolder kOther{core::Uuid::random(), "browser-2"};

DisplayFrame grey(int luma, int width = 320, int height = 240, int quarterTurns = 0) {
    auto picture = Picture::make(width, height);
    std::fill(picture->luma.begin(), picture->luma.end(), static_cast<std::uint8_t>(luma));
    std::fill(picture->cb.begin(), picture->cb.end(), std::uint8_t{128});
    std::fill(picture->cr.begin(), picture->cr.end(), std::uint8_t{128});
    return {picture, width, height, quarterTurns, 0};
}

// The heartbeat's timer, run by hand: each beat waits here until the test runs it.
class HeldBeats {
  public:
    std::function<void(std::chrono::milliseconds, std::function<void()>)> timer() {
        return [this](std::chrono::milliseconds wait, std::function<void()> beat) {
            std::scoped_lock lock(mutex_);
            waits_.push_back(wait);
            beats_.push_back(std::move(beat));
        };
    }

    // The waits asked for since the last call.
    std::vector<std::chrono::milliseconds> takeWaits() {
        std::scoped_lock lock(mutex_);
        return std::exchange(waits_, {});
    }

    // Runs the beats held so far.
    void run() {
        std::vector<std::function<void()>> due;
        {
            std::scoped_lock lock(mutex_);
            due = std::exchange(beats_, {});
        }
        for (const auto& beat : due)
            beat();
    }

  private:
    std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
    std::vector<std::function<void()>> beats_;
};

class VideoPeersTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(WebRTCContext::elementsAvailable()); }

    void SetUp() override { context.start(); }
    void TearDown() override {
        peers->retire();
        peers.reset();
        context.stop();
        context.join();
    }

    ConnectOutcome connect(const std::string& page, const std::string& offer,
                           const access::VideoHolder& holder = kHolder) {
        std::promise<ConnectOutcome> outcome;
        auto answered = outcome.get_future();
        peers->connect(page, offer, holder,
                       [&outcome](ConnectOutcome result) { outcome.set_value(std::move(result)); });
        EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
        return answered.get();
    }

    // Answered peers for pages 1 and 2 of kHolder and page 3 of kOther.
    void connectThree(Receiver& first, Receiver& second, Receiver& other) {
        for (const auto& [page, receiver, holder] : {std::tuple{"page-1", &first, kHolder},
                                                     {"page-2", &second, kHolder},
                                                     {"page-3", &other, kOther}}) {
            const auto answer = connect(page, receiver->offer(), holder);
            ASSERT_TRUE(answer) << answer.error().text;
            receiver->takeAnswer(answer.value());
        }
    }

    // Waits until the set holds `count` peers.
    bool countBecomes(std::int64_t count) {
        for (int wait = 0; wait < 100 && peers->peerCount() != count; ++wait)
            std::this_thread::sleep_for(20ms);
        return peers->peerCount() == count;
    }

    // Decoded pictures until one has about `luma`, pushing `frame` every 1/30 s meanwhile.
    bool seesLuma(Receiver& receiver, int luma, const DisplayFrame& frame) {
        for (int tries = 0; tries < 150; ++tries) {
            peers->takeFrame(frame);
            const auto seen = receiver.next(33ms);
            if (seen && std::abs(seen->luma - luma) < 8 &&
                seen->width == frame.buffer->width * (1 - frame.quarterTurns % 2) +
                                   frame.buffer->height * (frame.quarterTurns % 2))
                return true;
        }
        return false;
    }

    WebRTCContext context;
    testing::FakeClock clock;
    HeldBeats beats;
    std::shared_ptr<access::PageClaims> claims = std::make_shared<access::PageClaims>();
    std::shared_ptr<VideoPeersImpl> peers = std::make_shared<VideoPeersImpl>(
        VideoPeersImpl::Setup{.claims = claims, .context = context, .clock = core::Clock::system()});
};

TEST_F(VideoPeersTest, AnAnsweredPeerSendsTheScreenAndItsChanges) {
    Receiver receiver;
    const auto answer = connect("page-1", receiver.offer());
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_NE(answer.value().find("a=candidate:"), std::string::npos);
    EXPECT_NE(answer.value().find("profile-level-id=42e01f"), std::string::npos);
    EXPECT_EQ(peers->peerCount(), 1);
    EXPECT_EQ(peers->holders(), std::set{kHolder});
    receiver.takeAnswer(answer.value());

    EXPECT_TRUE(seesLuma(receiver, 60, grey(60)));
    EXPECT_TRUE(seesLuma(receiver, 200, grey(200)));
    // A turned screen reaches the page upright: 240 wide.
    EXPECT_TRUE(seesLuma(receiver, 120, grey(120, 320, 240, 1)));

    // A still screen keeps arriving: the last frame is sent again once a second.
    peers->takeFrame(grey(90));
    int resent = 0;
    for (int wait = 0; wait < 30 && resent < 2; ++wait)
        if (const auto seen = receiver.next(100ms); seen && std::abs(seen->luma - 90) < 8)
            resent += 1;
    EXPECT_GE(resent, 2);

    EXPECT_FALSE(peers->closePeer("page-1", kOther));
    EXPECT_EQ(peers->peerCount(), 1);
    EXPECT_TRUE(peers->closePeer("page-1", kHolder));
    EXPECT_TRUE(countBecomes(0));
    EXPECT_TRUE(claims->claimUse("page-1", kOther, access::PageClaims::Use::request()));
}

TEST_F(VideoPeersTest, OffersWithoutUsableVideoAreRefusedAndLeaveNoPeer) {
    const auto vp8 = std::string("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n") +
                     "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\na=recvonly\r\n";
    for (const std::string& offer : {std::string("not an offer"), vp8}) {
        const auto outcome = connect("page-1", offer);
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().error, VideoPeerError::pageBelongsToAnother);
        // The caller ends the peer, which gives the page back.
        EXPECT_TRUE(countBecomes(0));
        EXPECT_TRUE(claims->claimUse("page-1", kOther, access::PageClaims::Use::request()));
    }
}

TEST_F(VideoPeersTest, PagesAreClaimedReplacedAndRetired) {
    Receiver first;
    ASSERT_TRUE(connect("page-1", first.offer()));
    // Another holder's offer for the page is refused and leaves the peer alone.
    Receiver intruder;
    const auto refused = connect("page-1", intruder.offer(), kOther);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, VideoPeerError::pageBelongsToAnother);

    // A second offer of the page replaces the first peer; the page stays claimed.
    Receiver second;
    ASSERT_TRUE(connect("page-1", second.offer()));
    EXPECT_EQ(peers->peerCount(), 1);
    EXPECT_FALSE(claims->claimUse("page-1", kOther, access::PageClaims::Use::request()));

    peers->retire();
    EXPECT_TRUE(countBecomes(0));
    EXPECT_TRUE(claims->claimUse("page-1", kOther, access::PageClaims::Use::request()));
    Receiver late;
    const auto retired = connect("page-2", late.offer());
    ASSERT_FALSE(retired);
    EXPECT_EQ(retired.error().error, VideoPeerError::retired);
    EXPECT_TRUE(claims->claimUse("page-2", kOther, access::PageClaims::Use::request()));
}

// Ending a holder ends every page of its own and gives the pages back; another holder's peer
// keeps its page and its pictures.
TEST_F(VideoPeersTest, EndingAHolderEndsItsPeersOnly) {
    Receiver first, second, other;
    ASSERT_NO_FATAL_FAILURE(connectThree(first, second, other));
    peers->endHolders([](const access::VideoHolder& holder) { return holder == kHolder; });
    EXPECT_TRUE(countBecomes(1));
    EXPECT_EQ(peers->holders(), std::set{kOther});
    EXPECT_TRUE(claims->claimUse("page-1", kOther, access::PageClaims::Use::request()));
    EXPECT_TRUE(claims->claimUse("page-2", kOther, access::PageClaims::Use::request()));
    EXPECT_FALSE(claims->claimUse("page-3", kHolder, access::PageClaims::Use::request()));
    EXPECT_TRUE(seesLuma(other, 70, grey(70)));
}

TEST_F(VideoPeersTest, ReadingsGiveOneEntryPerHolder) {
    Receiver first, second, other;
    ASSERT_NO_FATAL_FAILURE(connectThree(first, second, other));
    // The statistics are read once a second; frames flow meanwhile.
    for (int frame = 0; frame < 75; ++frame) {
        peers->takeFrame(grey(frame % 2 == 0 ? 50 : 150));
        std::this_thread::sleep_for(33ms);
    }
    const auto readings = peers->readings();
    EXPECT_EQ(readings.size(), 2u);
    ASSERT_TRUE(readings.contains(kHolder));
    EXPECT_GT(readings.at(kHolder).framesPerSecond, 0);
    EXPECT_LE(readings.at(kHolder).framesPerSecond, 31);
}

TEST_F(VideoPeersTest, TheHeartbeatStartsWithTheFirstFrameAndCountsFromTheLastOne) {
    using Waits = std::vector<std::chrono::milliseconds>;
    peers = std::make_shared<VideoPeersImpl>(VideoPeersImpl::Setup{
        .claims = claims, .context = context, .clock = clock, .heartbeatTimer = beats.timer()});
    Receiver receiver;
    const auto answer = connect("page-1", receiver.offer());
    ASSERT_TRUE(answer) << answer.error().text;
    receiver.takeAnswer(answer.value());

    // A peer without a frame yet has nothing to resend.
    EXPECT_EQ(beats.takeWaits(), Waits{});
    ASSERT_TRUE(seesLuma(receiver, 60, grey(60)));
    EXPECT_EQ(beats.takeWaits(), Waits{1000ms});

    // A frame 0.6 s later: the beat due at 1 s sends nothing and waits until 1 s after that frame.
    clock.advance(600ms);
    peers->takeFrame(grey(200));
    std::optional<Receiver::Decoded> seen;
    for (int tries = 0; tries < 100 && !(seen && std::abs(seen->luma - 200) < 8); ++tries)
        seen = receiver.next(100ms);
    ASSERT_TRUE(seen && std::abs(seen->luma - 200) < 8);
    EXPECT_EQ(beats.takeWaits(), Waits{});
    clock.advance(400ms);
    beats.run();
    EXPECT_EQ(beats.takeWaits(), Waits{600ms});

    // 1 s after it, the still frame goes again and the next beat is a full heartbeat away.
    clock.advance(600ms);
    beats.run();
    EXPECT_EQ(beats.takeWaits(), Waits{1000ms});
    seen = receiver.next(10s);
    ASSERT_TRUE(seen);
    EXPECT_NEAR(seen->luma, 200, 8);
}

TEST_F(VideoPeersTest, APeerThatNeverConnectsEnds) {
    peers = std::make_shared<VideoPeersImpl>(VideoPeersImpl::Setup{
        .claims = claims, .context = context, .clock = core::Clock::system(), .connectWait = 500ms});
    Receiver receiver;
    ASSERT_TRUE(connect("page-1", receiver.offer()));  // the answer is never given to the receiver
    EXPECT_EQ(peers->peerCount(), 1);
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(countBecomes(0));
    EXPECT_TRUE(claims->claimUse("page-1", kOther, access::PageClaims::Use::request()));
}

}  // namespace
}  // namespace lumvane::picture
