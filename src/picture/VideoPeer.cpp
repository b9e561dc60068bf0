/*
 * Turns a page's SDP offer into a running GStreamer pipeline and feeds it pictures. start() builds
 * the pipeline, negotiates through webrtcbin and parks the reply in pendingAnswer_, which
 * finishGathering() sends once; that call starts the connect watch and the statistics chain.
 * Pictures enter through push(), and a probe on the encoder's pad reports coded frames back for
 * the count and the key frame pace. GLib callbacks and posted tasks reach the peer through weak
 * pointers, and end() hands the pipeline to the WebRTC context, where it is destroyed. lock_ and
 * sinkLock_ are not nested.
 */
#include "picture/VideoPeer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <cassert>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "picture/VideoSdp.h"
#include "picture/WebRTCContext.h"

namespace lumvane::picture {

std::string_view describe(VideoPeerError error) {
    switch (error) {
        case VideoPeerError::couldNotStart:
            return "couldNotStart";
        case VideoPeerError::noAnswer:
            return "noAnswer";
        case VideoPeerError::pageBelongsToAnother:
            return "pageBelongsToAnother";
        case VideoPeerError::retired:
            return "retired";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new case is left out.
    return "couldNotStart";
}

namespace {

using namespace std::chrono_literals;

// What a GLib callback is given: the peer, held weakly, so a late callback finds it gone.
struct Link {
    std::weak_ptr<VideoPeer> peer;
};

// The second parameter gives it the shape of a GClosureNotify; where GLib wants a plain
// GDestroyNotify, a small lambda wraps it.
void deleteLink(gpointer data, GClosure* = nullptr) {
    delete static_cast<Link*>(data);
}

// The pointer returned may turn out to be the last one, so the peer's destructor can run on a
// GStreamer thread; that is why the destructor posts the pipeline instead of tearing it down
// itself.
std::shared_ptr<VideoPeer> peerOf(gpointer data) {
    return static_cast<Link*>(data)->peer.lock();
}

// The pipeline of one peer: pictures in, H.264 coded by openh264 in constrained baseline (every
// browser decodes it), packed for the payload type the page offered with a fixed SSRC (NACK
// retransmission needs one), out through webrtcbin.
std::string pipelineText(int payloadType, std::uint32_t ssrc) {
    // The payload type and the SSRC each appear twice, in the payloader and in the caps before
    // webrtcbin, and must agree or the link does not negotiate. Both queues hold two pictures and
    // drop the oldest when full, so a slow encoder costs frames rather than delay.
    const auto pt = std::to_string(payloadType);
    const auto s = std::to_string(ssrc);
    return "appsrc name=source is-live=true format=time do-timestamp=true max-buffers=2 leaky-type=downstream"
           " ! queue max-size-buffers=2 leaky=downstream"
           " ! openh264enc name=encoder bitrate=" +
           std::to_string(BitrateControl::kStart) + " max-bitrate=" + std::to_string(BitrateControl::kMost) +
           " rate-control=bitrate gop-size=300 complexity=low usage-type=camera multi-thread=2"
           " enable-frame-skip=false"
           " ! video/x-h264,profile=constrained-baseline ! h264parse"
           " ! rtph264pay config-interval=-1 aggregate-mode=zero-latency mtu=1200 pt=" +
           pt + " ssrc=" + s +
           " ! application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=" + pt +
           ",ssrc=(uint)" + s + " ! webrtcbin name=webrtc bundle-policy=max-bundle";
}

// Waits for a promise of webrtcbin (answered on its own thread); gives the reply, or the error's
// text. The reply belongs to the promise.
std::pair<const GstStructure*, std::string> awaitPromise(GstPromise* promise) {
    // Blocks the calling thread. A success may come without a reply structure, so callers that
    // need no data test the text, not the pointer.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return {nullptr, "the media library gave no reply"};
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        // gst_structure_get hands out a copy of the error, which is freed here once its message is
        // taken.
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        std::string text = error ? error->message : "the media library failed";
        g_clear_error(&error);
        return {nullptr, text};
    }
    return {reply, {}};
}

// An empty error code tells the caller that the text is the whole explanation; start() uses it too
// for an offer without usable H.264.
ConnectOutcome libraryFailure(std::string text) {
    return core::Failure(ConnectFailure{std::nullopt, std::move(text)});
}

// The range starts at 1, so 0 is never drawn.
std::uint32_t randomSsrc() {
    std::random_device device;
    return std::uniform_int_distribution<std::uint32_t>(1)(device);
}

void releasePicture(gpointer data) {
    delete static_cast<PictureRef*>(data);
}

// The picture as a buffer of three memories, one per plane, each holding a reference to the
// picture; the video meta tells the encoder where the planes are, so nothing is copied.
GstBuffer* wrap(const PictureRef& picture) {
    // The planes count as one run of bytes across the three memories: planes of 307200, 76800 and
    // 76800 bytes get the offsets 0, 307200 and 384000.
    GstBuffer* buffer = gst_buffer_new();
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {picture->lumaStride, picture->chromaStride, picture->chromaStride};
    gsize offset = 0;
    int plane = 0;
    for (const auto* bytes : {&picture->luma, &picture->cb, &picture->cr}) {
        offsets[plane++] = offset;
        offset += bytes->size();
        // Each memory owns a PictureRef of its own, deleted by releasePicture when that memory is
        // freed, so the pixels live as long as the last plane in use. The read-only flag is what
        // makes the const_cast acceptable: the picture may be shared.
        gst_buffer_append_memory(
            buffer,
            gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(bytes->data()),
                                   bytes->size(), 0, bytes->size(), new PictureRef(picture), releasePicture));
    }
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420,
                                   static_cast<guint>(picture->width), static_cast<guint>(picture->height), 3,
                                   offsets, strides);
    return buffer;
}

}  // namespace

// Owns one reference to each element and tolerates being half built, so start() can drop it at any
// failure and the destructor releases what was already set.
struct VideoPeer::Pipeline {
    WebRTCContext& context;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* encoder = nullptr;
    std::vector<gulong> handlers;  // on webrtc
    GSource* busWatch = nullptr;

    // Runs on the WebRTC context, never on a streaming thread.
    ~Pipeline() {
        // Callbacks go first, so the change to the null state below does not report a closed
        // connection to the peer. Disconnecting a handler also frees its Link.
        for (const gulong handler : handlers)
            g_signal_handler_disconnect(webrtc, handler);
        if (busWatch) {
            g_source_destroy(busWatch);
            g_source_unref(busWatch);
        }
        // GStreamer requires an element to be in the null state before its last reference goes;
        // this also stops the streaming threads.
        if (pipeline)
            gst_element_set_state(pipeline, GST_STATE_NULL);
        if (encoder)
            gst_object_unref(encoder);
        if (webrtc)
            gst_object_unref(webrtc);
        if (pipeline)
            gst_object_unref(pipeline);
        context.returnFreedMemorySoon();
    }
};

// The peer must be owned by a shared_ptr because start() and end() use weak_from_this(); the
// private constructor, which make_shared could not call, enforces it.
std::shared_ptr<VideoPeer> VideoPeer::make(Setup setup) {
    return std::shared_ptr<VideoPeer>(new VideoPeer(std::move(setup)));
}

VideoPeer::VideoPeer(Setup setup) : setup_(std::move(setup)), ssrc_(randomSsrc()) {}

VideoPeer::~VideoPeer() {
    // An answer still owed is given here, which keeps the promise that a caller hears back exactly
    // once.
    if (pendingAnswer_)
        std::exchange(pendingAnswer_,
                      nullptr)(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    {
        std::scoped_lock lock(sinkLock_);
        if (source_)
            gst_object_unref(source_);
        if (encoderPad_)
            gst_object_unref(encoderPad_);
    }
    // The empty task only carries the pipeline: the last reference drops on the WebRTC context
    // when the task is destroyed.
    if (auto pipeline = std::move(pipeline_))
        setup_.context.post([pipeline = std::move(pipeline)] {});
}

void VideoPeer::start(const std::string& offer, Answered answered) {
    assert(setup_.context.isCurrent());  // every pipeline is made on the WebRTC context
    if (hasEnded())
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    const auto choice = chooseH264(offer);
    if (!choice)
        return answered(libraryFailure("the offer holds no H.264 format the screen can be sent in"));
    // Owned here until the remote description takes it over further down; the early returns before
    // that point free it themselves.
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(offer.c_str(), &sdp);

    auto made = std::make_shared<Pipeline>(setup_.context);
    GError* error = nullptr;
    made->pipeline = gst_parse_launch(pipelineText(choice->payloadType, ssrc_).c_str(), &error);
    // gst_parse_launch can return a pipeline together with an error; that counts as a failure as
    // well, and `made` releases the partial pipeline.
    if (!made->pipeline || error) {
        std::string text = error ? error->message : "no pipeline";
        g_clear_error(&error);
        gst_sdp_message_free(sdp);
        core::log("video over WebRTC: the pipeline could not be made: " + text);
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    }
    made->webrtc = gst_bin_get_by_name(GST_BIN(made->pipeline), "webrtc");
    made->encoder = gst_bin_get_by_name(GST_BIN(made->pipeline), "encoder");
    // The references to source and encoderPad pass to source_ and encoderPad_ below, and end() or
    // the destructor releases them.
    GstElement* source = gst_bin_get_by_name(GST_BIN(made->pipeline), "source");
    GstPad* encoderPad = gst_element_get_static_pad(made->encoder, "src");

    // No TCP candidates and no UPnP probe: the probe alone costs 200 ms of every gathering.
    GstWebRTCICE* ice = nullptr;
    g_object_get(made->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            g_object_set(agent, "upnp", FALSE, nullptr);
            g_object_unref(agent);
        }
        gst_object_unref(ice);
    }

    // Every handler gets its own Link, since GLib frees it with that one handler.
    const auto connect = [&](const char* signal, GCallback callback) {
        made->handlers.push_back(g_signal_connect_data(
            made->webrtc, signal, callback, new Link{weak_from_this()}, deleteLink, GConnectFlags(0)));
    };
    // The notification comes on a thread of webrtcbin while pendingAnswer_ belongs to the WebRTC
    // context, hence the post. If gathering completes while start() still runs there, the task
    // waits its turn and may find the answer already given.
    connect("notify::ice-gathering-state", G_CALLBACK(+[](GObject* webrtc, GParamSpec*, gpointer data) {
                GstWebRTCICEGatheringState state{};
                g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
                if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                    return;
                if (auto peer = peerOf(data))
                    peer->setup_.context.post([weak = std::weak_ptr(peer)] {
                        if (auto alive = weak.lock())
                            alive->finishGathering();
                    });
            }));
    connect("notify::connection-state", G_CALLBACK(+[](GObject* webrtc, GParamSpec*, gpointer data) {
                GstWebRTCPeerConnectionState state{};
                g_object_get(webrtc, "connection-state", &state, nullptr);
                if (auto peer = peerOf(data))
                    peer->connectionStateChanged(static_cast<int>(state));
            }));
    GstBus* bus = gst_element_get_bus(made->pipeline);
    made->busWatch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    // Runs on the WebRTC context, to which the watch is attached below. It returns
    // G_SOURCE_CONTINUE even after an error, because the Pipeline destroys the source itself.
    g_source_set_callback(made->busWatch,
                          G_SOURCE_FUNC(+[](GstBus*, GstMessage* message, gpointer data) -> gboolean {
                              if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
                                  return G_SOURCE_CONTINUE;
                              GError* error = nullptr;
                              gst_message_parse_error(message, &error, nullptr);
                              if (auto peer = peerOf(data)) {
                                  core::log("video over WebRTC for " + peer->pageID() +
                                            " stopped: " + (error ? error->message : "an error"));
                                  peer->end();
                              }
                              g_clear_error(&error);
                              return G_SOURCE_CONTINUE;
                          }),
                          new Link{weak_from_this()}, [](gpointer data) { deleteLink(data); });
    g_source_attach(made->busWatch, static_cast<GMainContext*>(setup_.context.mainContext()));

    // Key frames the encoder makes on its own (a receiver's request reaches it directly) restart
    // the pace, and every coded frame is counted for the statistics.
    gst_pad_add_probe(
        encoderPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            // A buffer without the delta flag can be decoded by itself, which makes it a key
            // frame. The probe runs on a streaming thread, so noteEncoded() takes the sink lock.
            if (auto peer = peerOf(data))
                peer->noteEncoded(
                    !GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT));
            return GST_PAD_PROBE_OK;
        },
        new Link{weak_from_this()}, [](gpointer data) { deleteLink(data); });

    {
        std::scoped_lock lock(lock_);
        pipeline_ = made;
    }
    {
        std::scoped_lock lock(sinkLock_);
        source_ = source;
        encoderPad_ = encoderPad;
    }
    // end() may have run before or between the two blocks above and missed what they stored. The
    // second call collects it, and the ended handler does not run again, since hasEnded_ is
    // already set.
    if (hasEnded()) {  // ended meanwhile: end() found no pipeline to take
        end();
        gst_sdp_message_free(sdp);
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    }

    // webrtcbin starts the thread that replies to promises when it leaves the null state, so this
    // comes before the first wait.
    gst_element_set_state(made->pipeline, GST_STATE_PLAYING);
    GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(made->webrtc, "set-remote-description", remote, promise);
    // Waiting blocks the WebRTC context, but the reply comes from webrtcbin's own thread and does
    // not need it.
    auto [remoteSet, remoteError] = awaitPromise(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(remote);
    if (!remoteError.empty())
        return answered(libraryFailure(remoteError));

    // The transceiver exists once the remote description is set, and its direction and NACK must
    // be set before create-answer, which writes them into the SDP.
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(made->webrtc, "get-transceiver", 0, &transceiver);
    if (!transceiver)
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    // Without NACK one lost packet freezes the picture until the next key frame.
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack", TRUE,
                 nullptr);
    gst_object_unref(transceiver);

    promise = gst_promise_new();
    g_signal_emit_by_name(made->webrtc, "create-answer", nullptr, promise);
    auto [created, createError] = awaitPromise(promise);
    GstWebRTCSessionDescription* answer = nullptr;
    // The answer is copied out of the reply, so it outlives the promise released next.
    if (created)
        gst_structure_get(created, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    gst_promise_unref(promise);
    if (!answer)
        return answered(libraryFailure(createError.empty() ? "no answer was made" : createError));
    promise = gst_promise_new();
    // Setting the local description starts the ICE gathering, whose end or time limit releases the
    // answer.
    g_signal_emit_by_name(made->webrtc, "set-local-description", answer, promise);
    auto [localSet, localError] = awaitPromise(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(answer);
    if (!localError.empty())
        return answered(libraryFailure(localError));

    // A successful SDP passes through withProfileLevelId() with the format chosen from the offer;
    // a failure goes on unchanged.
    pendingAnswer_ = [answered = std::move(answered), choice = *choice](ConnectOutcome outcome) {
        if (outcome)
            outcome.value() = withProfileLevelId(std::move(outcome.value()), choice);
        answered(std::move(outcome));
    };
    // Gathering may have completed before pendingAnswer_ was set, so the state is read once more
    // here instead of relying on the notification.
    GstWebRTCICEGatheringState gathering{};
    g_object_get(made->webrtc, "ice-gathering-state", &gathering, nullptr);
    if (gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        return finishGathering();
    setup_.context.postAfter(static_cast<unsigned>(setup_.gatheringWait.count()), [weak = weak_from_this()] {
        if (auto peer = weak.lock())
            peer->finishGathering();
    });
}

// Answers with the local description read now, which holds the candidates gathered so far: at the
// end of gathering, or when the gathering wait is over, whichever comes first.
void VideoPeer::finishGathering() {
    // The gathering notification, the timer, start() and end() can all lead here; the first one
    // takes the answer and the later ones return.
    if (!pendingAnswer_)
        return;
    auto answered = std::exchange(pendingAnswer_, nullptr);
    std::shared_ptr<Pipeline> pipeline;
    {
        std::scoped_lock lock(lock_);
        pipeline = pipeline_;
    }
    // end() has already taken the pipeline, so a start cut short is answered with couldNotStart.
    if (!pipeline)
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(pipeline->webrtc, "local-description", &local, nullptr);
    if (!local)
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::noAnswer)));
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string sdp = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(local);
    if (sdp.empty())
        return answered(core::Failure(ConnectFailure::of(VideoPeerError::noAnswer)));

    // Both timers begin only when there is an answer to send, so the connect wait does not include
    // the gathering. As this point is passed once per peer, there is a single statistics chain.
    setup_.context.postAfter(static_cast<unsigned>(setup_.connectWait.count()), [weak = weak_from_this()] {
        if (auto peer = weak.lock())
            peer->watchConnect();
    });
    setup_.context.postAfter(1000, [weak = weak_from_this()] {
        if (auto peer = weak.lock())
            peer->readStatistics();
    });
    answered(std::move(sdp));
}

void VideoPeer::watchConnect() {
    {
        std::scoped_lock lock(lock_);
        // isConnected_ is not cleared again, so a connection that came up and then broke is left
        // to connectionStateChanged().
        if (isConnected_ || hasEnded_)
            return;
    }
    core::log("video over WebRTC for " + pageID() + " never connected: its UDP is blocked, or the page left");
    end();
}

// Runs on the thread that raised the notification. The state travels as an int, which keeps
// GStreamer types out of the header.
void VideoPeer::connectionStateChanged(int state) {
    switch (static_cast<GstWebRTCPeerConnectionState>(state)) {
        // The inner braces release lock_ before the log call and before askKeyFrame() takes the
        // sink lock.
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: {
            std::scoped_lock lock(lock_);
            isConnected_ = true;
        }
            core::log("video over WebRTC for " + pageID());
            // What was sent before the DTLS handshake ended is lost, the first key frame with it.
            askKeyFrame();
            return;
        case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
            core::log("video over WebRTC for " + pageID() + " ended: " + std::to_string(state));
            end();
            return;
        // A disconnected state also lands here, because WebRTC may recover from it; on the return
        // to connected a new key frame is asked for.
        default:
            return;
    }
}

void VideoPeer::end() {
    std::shared_ptr<Pipeline> pipeline;
    bool wasEnded = false;
    {
        std::scoped_lock lock(lock_);
        // Moving the pointer out under the lock lets one call alone get the pipeline; a later call
        // posts an empty pointer, which does nothing.
        pipeline = std::move(pipeline_);
        wasEnded = std::exchange(hasEnded_, true);
    }
    {
        std::scoped_lock lock(sinkLock_);
        if (source_)
            gst_object_unref(std::exchange(source_, nullptr));
        if (encoderPad_)
            gst_object_unref(std::exchange(encoderPad_, nullptr));
    }
    auto weak = weak_from_this();
    // A start waiting for its gathering answers at once.
    setup_.context.post([pipeline = std::move(pipeline), weak] {
        if (auto peer = weak.lock())
            peer->finishGathering();
    });
    // Called with both locks released, so the handler may call back into the peer.
    if (!wasEnded && setup_.ended)
        setup_.ended(*this);
}

bool VideoPeer::hasEnded() const {
    std::scoped_lock lock(lock_);
    return hasEnded_;
}

// Only raises a flag: the next push() turns it into a request, so on a screen that sends no
// pictures it waits.
void VideoPeer::askKeyFrame() {
    std::scoped_lock lock(sinkLock_);
    keyAsked_ = true;
}

void VideoPeer::noteEncoded(bool isKey) {
    std::scoped_lock lock(sinkLock_);
    framesEncoded_ += 1;
    // Counting the encoder's own key frames too keeps the pace from asking for another right after
    // one.
    if (isKey)
        pace_.noteKeyFrame(setup_.clock.now());
}

void VideoPeer::push(const PictureRef& picture) {
    // I420 halves the chroma planes in both directions, so a picture needs at least two pixels
    // each way.
    if (!picture || picture->width < 2 || picture->height < 2)
        return;
    // Held until the buffer is handed over, so end() cannot release the appsrc or the pad in the
    // middle of a push.
    std::scoped_lock lock(sinkLock_);
    if (!source_)
        return;
    auto* source = GST_APP_SRC(source_);
    // width_ and height_ start at 0, so the first picture counts as resized and sets the caps
    // before any buffer goes in.
    const bool resized = picture->width != width_ || picture->height != height_;
    if (resized) {
        // A new size restarts the encoder, which begins with a key frame.
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                            G_TYPE_INT, picture->width, "height", G_TYPE_INT, picture->height,
                                            "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        gst_app_src_set_caps(source, caps);
        gst_caps_unref(caps);
        width_ = picture->width;
        height_ = picture->height;
    }
    // The exchange stands before the `||` so that the flag is cleared even on a resize; the other
    // way round, it would stay set and ask for a second key frame with the next picture. The event
    // enters at the encoder's output pad because it travels upstream, and goes before the buffer
    // it is meant for.
    if (pace_.frameNeedsKey(setup_.clock.now(), std::exchange(keyAsked_, false) || resized))
        gst_pad_send_event(GST_PAD(encoderPad_),
                           gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    // appsrc takes over the buffer's reference, so nothing is released here.
    gst_app_src_push_buffer(source, wrap(picture));
}

std::optional<OutboundVideo> VideoPeer::outbound() const {
    std::scoped_lock lock(lock_);
    // Tested first so that the last reading is not reported for an ended peer.
    if (!pipeline_)
        return std::nullopt;
    return outbound_;
}

// Once a second: the library's statistics for the bytes sent and the receiver's loss and round
// trip, our own counters for the frames; the loss and round trip steer the bit rate.
void VideoPeer::readStatistics() {
    // The copy keeps the elements alive through the wait below, even if end() runs on another
    // thread meanwhile.
    std::shared_ptr<Pipeline> pipeline;
    {
        std::scoped_lock lock(lock_);
        pipeline = pipeline_;
    }
    // Returning without posting again is what stops the chain after the end.
    if (!pipeline)
        return;
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(pipeline->webrtc, "get-stats", nullptr, promise);
    const auto [report, error] = awaitPromise(promise);
    OutboundVideo reading;
    std::optional<double> fractionLost;
    if (report) {
        // The report is a structure holding one nested structure per statistics object; fields of
        // other kinds are skipped.
        const int fields = gst_structure_n_fields(report);
        for (int index = 0; index < fields; ++index) {
            const GValue* value =
                gst_structure_get_value(report, gst_structure_nth_field_name(report, index));
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                continue;
            const GstStructure* entry = gst_value_get_structure(value);
            GstWebRTCStatsType type{};
            if (!gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                continue;
            if (type == GST_WEBRTC_STATS_OUTBOUND_RTP) {
                guint ssrc = 0;
                guint64 bytes = 0;
                // With NACK on, the retransmission stream has an entry of its own.
                if (gst_structure_get_uint(entry, "ssrc", &ssrc) && ssrc == ssrc_ &&
                    gst_structure_get_uint64(entry, "bytes-sent", &bytes))
                    reading.bytesSent = static_cast<std::int64_t>(bytes);
            } else if (type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP) {
                double value = 0;
                // A value that is not finite is treated as missing, so it does not reach the
                // bit-rate control.
                if (gst_structure_get_double(entry, "round-trip-time", &value) && std::isfinite(value))
                    reading.roundTrip = value;
                if (gst_structure_get_double(entry, "fraction-lost", &value) && std::isfinite(value))
                    fractionLost = value;
            }
        }
    }
    gst_promise_unref(promise);

    const auto now = setup_.clock.sinceBoot();
    std::int64_t frames = 0;
    {
        std::scoped_lock lock(sinkLock_);
        frames = framesEncoded_;
        reading.frameHeight = height_;
    }
    reading.framesEncoded = frames;
    reading.encoder = "openh264";
    // 30 more frames over 1.2 s give 25. The first read has no earlier moment and leaves the rate
    // at 0, and the comparison rules out a division by zero.
    if (lastRead_ && now > *lastRead_)
        reading.framesPerSecond = std::llround(static_cast<double>(frames - framesAtLastRead_) /
                                               std::chrono::duration<double>(now - *lastRead_).count());
    framesAtLastRead_ = frames;
    lastRead_ = now;
    // Without loss or round trip there is no receiver report to act on and the bit rate stays; if
    // just one is present, the other counts as 0.
    if (fractionLost || reading.roundTrip) {
        const auto before = bitrate_.bitrate;
        const auto bitrate = bitrate_.report(fractionLost.value_or(0), reading.roundTrip.value_or(0));
        // The encoder's property is written only when the value has changed.
        if (bitrate != before)
            g_object_set(pipeline->encoder, "bitrate", static_cast<guint>(bitrate), nullptr);
    }
    reading.targetBitrate = bitrate_.bitrate;
    {
        std::scoped_lock lock(lock_);
        outbound_ = reading;
    }
    // Posted at the end, so reads do not overlap, and the period is a second plus the time the
    // read took; the rate above therefore divides by measured time.
    setup_.context.postAfter(1000, [weak = weak_from_this()] {
        if (auto peer = weak.lock())
            peer->readStatistics();
    });
}

}  // namespace lumvane::picture
