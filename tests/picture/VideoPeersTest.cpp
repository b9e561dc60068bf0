#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

#include "access/PageClaims.h"
#include "base/Clock.h"
#include "picture/VideoPeersImpl.h"
#include "picture/WebRTCContext.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;

const access::VideoHolder kHolder{core::Uuid::random(), "browser-1"};
const access::VideoHolder kOther{core::Uuid::random(), "browser-2"};

// The page's side, played by a second webrtcbin in this process: a receive-only H.264 transceiver
// whose decoded pictures come out of an appsink. openh264's decoder wants the profile in its caps
// before the parser has read one, hence the capssetter.
class Receiver {
  public:
    Receiver() {
        pipeline_ = gst_pipeline_new(nullptr);
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        g_signal_connect(webrtc_, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                             static_cast<Receiver*>(data)->decode(pad);
                         }),
                         this);
        GstCaps* caps = gst_caps_from_string(
            "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
            "packetization-mode=(string)1,profile-level-id=(string)42e01f");
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                              &transceiver);
        gst_caps_unref(caps);
        gst_object_unref(transceiver);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    ~Receiver() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (sink_)
            gst_object_unref(sink_);
        gst_object_unref(pipeline_);
    }

    // The offer, read once gathering completed.
    std::string offer() {
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
        gst_promise_wait(promise);
        GstWebRTCSessionDescription* offer = nullptr;
        gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                          &offer, nullptr);
        gst_promise_unref(promise);
        promise = gst_promise_new();
        g_signal_emit_by_name(webrtc_, "set-local-description", offer, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(offer);
        for (int wait = 0; wait < 60; ++wait) {
            GstWebRTCICEGatheringState state{};
            g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
            if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                break;
            std::this_thread::sleep_for(50ms);
        }
        GstWebRTCSessionDescription* local = nullptr;
        g_object_get(webrtc_, "local-description", &local, nullptr);
        gchar* text = gst_sdp_message_as_text(local->sdp);
        std::string sdp = text;
        g_free(text);
        gst_webrtc_session_description_free(local);
        return sdp;
    }

    void takeAnswer(const std::string& answer) {
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(answer.c_str(), &sdp);
        auto* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(description);
    }

    struct Decoded {
        int luma = 0;  // the mean
        int width = 0;
    };

    // The next decoded picture, or none within `limit`.
    std::optional<Decoded> next(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            GstElement* sink = nullptr;
            {
                std::scoped_lock lock(mutex_);
                if (sink_)
                    sink = GST_ELEMENT(gst_object_ref(sink_));
            }
            if (!sink) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
            gst_object_unref(sink);
            if (!sample)
                continue;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            GstVideoInfo info;
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
            const auto luma = static_cast<std::size_t>(GST_VIDEO_INFO_WIDTH(&info)) *
                              static_cast<std::size_t>(GST_VIDEO_INFO_HEIGHT(&info));
            const auto sum = std::accumulate(map.data, map.data + luma, std::uint64_t{0});
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
            return Decoded{static_cast<int>(sum / luma), GST_VIDEO_INFO_WIDTH(&info)};
        }
        return std::nullopt;
    }

  private:
    void decode(GstPad* pad) {
        GstElement* bin = gst_parse_bin_from_description(
            "rtph264depay ! h264parse ! capssetter caps=video/x-h264,profile=constrained-baseline ! "
            "openh264dec"
            " ! videoconvert ! video/x-raw,format=I420"
            " ! appsink name=frames sync=false max-buffers=4 drop=true",
            TRUE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        std::scoped_lock lock(mutex_);
        sink_ = gst_bin_get_by_name(GST_BIN(bin), "frames");
    }

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::mutex mutex_;
    GstElement* sink_ = nullptr;  // Guarded by mutex_.
};

DisplayFrame grey(int luma, int width = 320, int height = 240, int quarterTurns = 0) {
    auto picture = Picture::make(width, height);
    std::fill(picture->luma.begin(), picture->luma.end(), static_cast<std::uint8_t>(luma));
    std::fill(picture->cb.begin(), picture->cb.end(), std::uint8_t{128});
    std::fill(picture->cr.begin(), picture->cr.end(), std::uint8_t{128});
    return {picture, width, height, quarterTurns, 0};
}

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
