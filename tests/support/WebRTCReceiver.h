/*
 * Receives video over WebRTC for a test. The caller takes offer(), hands it to the sending side
 * and passes the reply to takeAnswer(); once a stream arrives, webrtcbin adds a pad and decode()
 * attaches a chain to it. next() then pulls pictures from that chain's appsink and reduces each to
 * its mean luma and its width. The sink is shared between the thread that adds the pad and the one
 * that calls next(), so a mutex guards it.
 */
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

namespace lumvane::testing {

using namespace std::chrono_literals;

// The page's side, played by a second webrtcbin in this process: a receive-only H.264 transceiver
// whose decoded pictures come out of an appsink. openh264's decoder wants the profile in its caps
// before the parser has read one, hence the capssetter.
class Receiver {
  public:
    // `decodes` false leaves the pictures undecoded (next() then gives none), so that the
    // receivers cost little beside the peers they measure.
    explicit Receiver(bool decodes = true) : decodes_(decodes) {
        pipeline_ = gst_pipeline_new(nullptr);
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        // The bin takes over the new element's floating reference, so webrtc_ is not released
        // separately.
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
        // The signal handed out a reference of its own; webrtcbin keeps the transceiver alive
        // without it.
        gst_object_unref(transceiver);
        // webrtcbin has to leave the NULL state before it can make an offer.
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    ~Receiver() {
        // Stops the streaming threads first, so that decode() can no longer run and sink_ can be
        // read without the lock.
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
        // The reply belongs to the promise, so the offer is copied out before the promise is
        // released.
        gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                          &offer, nullptr);
        gst_promise_unref(promise);
        promise = gst_promise_new();
        // Setting the local description is also what starts the gathering of ICE candidates.
        g_signal_emit_by_name(webrtc_, "set-local-description", offer, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(offer);
        // Polls at most 60 times 50 ms, so three seconds; after that the offer goes out with the
        // candidates found so far.
        for (int wait = 0; wait < 60; ++wait) {
            GstWebRTCICEGatheringState state{};
            g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
            if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                break;
            std::this_thread::sleep_for(50ms);
        }
        GstWebRTCSessionDescription* local = nullptr;
        // Read back from webrtcbin, because this description includes the gathered candidates and
        // the one created above does not.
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
        // Takes ownership of `sdp`, so freeing the description below frees both.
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
                // Takes a reference under the lock and waits without it, so that decode() is not
                // held up by a long pull.
                std::scoped_lock lock(mutex_);
                if (sink_)
                    sink = GST_ELEMENT(gst_object_ref(sink_));
            }
            // No stream has arrived yet. With `decodes` false this stays so, and the call sleeps
            // through the whole limit before giving none.
            if (!sink) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            // Waits only for what is left of the limit. The clamp matters because GstClockTime is
            // unsigned: a remainder of -1 ns would turn into an almost endless wait.
            GstSample* sample = gst_app_sink_try_pull_sample(
                GST_APP_SINK(sink),
                static_cast<GstClockTime>(
                    std::chrono::nanoseconds(std::max(until - std::chrono::steady_clock::now(),
                                                      std::chrono::steady_clock::duration(0)))
                        .count()));
            gst_object_unref(sink);
            if (!sample)
                continue;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            GstVideoInfo info;
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
            // I420 stores the luma plane first, one byte a pixel: at 64 by 48 the first 3072 bytes
            // are summed and the chroma behind them is left out.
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
        // TRUE gives the bin a ghost pad named "sink" for the chain's open input. The appsink
        // holds four pictures and drops the oldest, so a slow test neither blocks the stream nor
        // reads far behind it.
        GstElement* bin = gst_parse_bin_from_description(
            decodes_
                ? "rtph264depay ! h264parse ! capssetter caps=video/x-h264,profile=constrained-baseline ! "
                  "openh264dec"
                  " ! videoconvert ! video/x-raw,format=I420"
                  " ! appsink name=frames sync=false max-buffers=4 drop=true"
                : "fakesink name=frames sync=false",
            TRUE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), bin);
        // The pipeline is already playing while a new bin starts in NULL, so it has to catch up
        // before data reaches it.
        gst_element_sync_state_with_parent(bin);
        GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        if (!decodes_)
            return;
        std::scoped_lock lock(mutex_);
        // Returns a reference of our own, released in the destructor.
        sink_ = gst_bin_get_by_name(GST_BIN(bin), "frames");
    }

    const bool decodes_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::mutex mutex_;
    GstElement* sink_ = nullptr;  // Guarded by mutex_.
};

}  // namespace lumvane::testing
