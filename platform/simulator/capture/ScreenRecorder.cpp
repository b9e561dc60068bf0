/*
 * Turns BGRA screen pictures into H.264 video in a QuickTime file through a GStreamer pipeline fed
 * by an appsrc. Starting builds and runs that pipeline; each added picture is converted to I420,
 * time-stamped and queued, and a reference to it is kept so a still screen can be sent again
 * without converting. Errors arise on GStreamer's own threads and reach the caller only through
 * the pipeline's bus, which is polled. Finishing must come last, since it sends the end of stream
 * that makes the muxer complete the file.
 */
#include "platform/simulator/capture/ScreenRecorder.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>
#include <libyuv/convert.h>

#include <cstring>
#include <thread>

namespace lumvane::platform {
namespace {

// The encoders tried, in order, with the settings that suit a screen: fast, and a key frame
// every two seconds so a movie can be cut anywhere near.
struct Encoder {
    const char* factory;
    // Each row has to fill all four pairs: start() passes every one on, and a missing pair would
    // be null pointers.
    const char* settings[4][2];
};
// The bitrates are equal: openh264enc counts bits per second, x264enc kilobits. Sixty frames make
// two seconds only at 30 pictures per second.
constexpr Encoder kEncoders[] = {
    {"openh264enc",
     {{"usage-type", "screen"}, {"complexity", "low"}, {"bitrate", "6000000"}, {"gop-size", "60"}}},
    {"x264enc",
     {{"tune", "zerolatency"}, {"speed-preset", "ultrafast"}, {"bitrate", "6000"}, {"key-int-max", "60"}}},
};

// The parsed error is a copy owned here, so its text is taken before it is freed. The message
// stays the caller's.
std::string messageText(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

struct ScreenRecorder::Pipeline {
    GstElement* pipeline = nullptr;
    // Borrowed once it is in the bin: the pipeline owns it, so the destructor leaves it alone.
    GstElement* source = nullptr;
    // An own reference to the newest converted picture, null until the first add().
    GstBuffer* last = nullptr;
    int width = 0;  // even: H.264 in 4:2:0 wants whole chroma samples
    int height = 0;
    GstClockTime frame = 0;
    std::string failure;

    // Also runs for a half-built pipeline when start() fails. The NULL state stops the streaming
    // threads, and has to come before the last reference goes.
    ~Pipeline() {
        if (last != nullptr)
            gst_buffer_unref(last);
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    // Takes over the caller's reference: appsrc owns the buffer afterwards.
    void push(GstBuffer* buffer, std::chrono::nanoseconds at) {
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(at.count());
        GST_BUFFER_DURATION(buffer) = frame;
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
};

ScreenRecorder::ScreenRecorder(std::unique_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

// Defined here because unique_ptr needs the complete Pipeline to delete it.
ScreenRecorder::~ScreenRecorder() = default;

core::Result<std::unique_ptr<ScreenRecorder>, std::string> ScreenRecorder::start(const std::string& path,
                                                                                 int width, int height,
                                                                                 int framesPerSecond) {
    auto made = std::make_unique<Pipeline>();
    // Odd sizes grow by one: 1179 becomes 1180, while 1180 stays.
    made->width = width + (width & 1);
    made->height = height + (height & 1);
    // Nanoseconds, rounded down: 33,333,333 at 30 pictures per second. The rate must be above
    // zero.
    made->frame = GST_SECOND / static_cast<GstClockTime>(framesPerSecond);
    GstElement* encoder = nullptr;
    for (const auto& candidate : kEncoders) {
        encoder = gst_element_factory_make(candidate.factory, "encoder");
        if (encoder == nullptr)
            continue;
        for (const auto& [name, value] : candidate.settings)
            gst_util_set_object_arg(G_OBJECT(encoder), name, value);
        break;
    }
    if (encoder == nullptr)
        return core::Failure(std::string("no H.264 encoder (openh264enc or x264enc) is installed"));
    made->pipeline = gst_pipeline_new("recording");
    made->source = gst_element_factory_make("appsrc", "screen");
    GstElement* parse = gst_element_factory_make("h264parse", nullptr);
    GstElement* mux = gst_element_factory_make("qtmux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (made->source == nullptr || parse == nullptr || mux == nullptr || sink == nullptr) {
        // No bin owns these elements yet, so they are released one by one; the empty pipeline goes
        // with `made`.
        for (GstElement* element : {encoder, made->source, parse, mux, sink}) {
            if (element != nullptr)
                gst_object_unref(element);
        }
        made->source = nullptr;
        return core::Failure(std::string("GStreamer lacks appsrc, h264parse, qtmux or filesink"));
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        made->width, "height", G_TYPE_INT, made->height, "framerate",
                                        GST_TYPE_FRACTION, framesPerSecond, 1, nullptr);
    // Time format makes the buffers' stamps count. When the queue is full, the leaky setting drops
    // the oldest picture, so raw pictures do not pile up behind a slow encoder.
    g_object_set(made->source, "caps", caps, "format", GST_FORMAT_TIME, "max-buffers", guint64{4}, nullptr);
    gst_util_set_object_arg(G_OBJECT(made->source), "leaky-type", "downstream");
    gst_caps_unref(caps);
    g_object_set(sink, "location", path.c_str(), "sync", FALSE, nullptr);
    // The bin takes ownership of the elements, so the failure returns below need no cleanup of
    // their own.
    gst_bin_add_many(GST_BIN(made->pipeline), made->source, encoder, parse, mux, sink, nullptr);
    if (!gst_element_link_many(made->source, encoder, parse, mux, sink, nullptr))
        return core::Failure(std::string("the recording pipeline cannot be linked"));
    if (gst_element_set_state(made->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(made->pipeline);
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        const std::string reason = message != nullptr ? messageText(message) : "it does not start";
        if (message != nullptr)
            gst_message_unref(message);
        gst_object_unref(bus);
        return core::Failure("cannot record into " + path + ": " + reason);
    }
    return std::unique_ptr<ScreenRecorder>(new ScreenRecorder(std::move(made)));
}

void ScreenRecorder::add(const ScreenPicture& picture, std::chrono::nanoseconds at) {
    Pipeline& p = *pipeline_;
    // The planes lie where GStreamer's own layout of the format puts them (rows rounded up).
    GstVideoInfo info;
    // For width 1180 a chroma row holds 590 samples but its stride is 592; packing rows at 590
    // would skew the colours.
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, static_cast<guint>(p.width),
                              static_cast<guint>(p.height));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // New buffer memory is not cleared, and an odd-sized picture leaves the added column or row
    // unwritten by the conversion.
    std::memset(map.data, 0, map.size);
    std::uint8_t* planes[3];
    int strides[3];
    for (int plane = 0; plane < 3; ++plane) {
        planes[plane] = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
    }
    // libyuv's ARGB is B, G, R, A in memory, as the picture stores it. The smaller of both sizes
    // keeps reads inside the picture and writes inside the planes.
    libyuv::ARGBToI420(picture.bgra.data(), picture.width * 4, planes[0], strides[0], planes[1], strides[1],
                       planes[2], strides[2], std::min(picture.width, p.width),
                       std::min(picture.height, p.height));
    gst_buffer_unmap(buffer, &map);
    if (p.last != nullptr)
        gst_buffer_unref(p.last);
    // The second reference is taken before push() gives the first away; repeat() depends on it.
    p.last = gst_buffer_ref(buffer);
    p.push(buffer, at);
}

void ScreenRecorder::repeat(std::chrono::nanoseconds at) {
    Pipeline& p = *pipeline_;
    if (p.last == nullptr)
        return;
    // A shallow copy: the same pixels under a new time stamp.
    p.push(gst_buffer_copy(p.last), at);
}

bool ScreenRecorder::waitUntilTaken(std::chrono::milliseconds limit) {
    Pipeline& p = *pipeline_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Zero means the pictures have left the queue, not that they are encoded. A failed pipeline
    // may never drain it, so an error ends the wait early.
    while (gst_app_src_get_current_level_buffers(GST_APP_SRC(p.source)) > 0) {
        if (std::chrono::steady_clock::now() >= deadline || !failure().empty())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ScreenRecorder::failure() {
    Pipeline& p = *pipeline_;
    // Popping removes the error from the bus, so the text is kept and later calls return the same
    // one.
    if (!p.failure.empty())
        return p.failure;
    GstBus* bus = gst_element_get_bus(p.pipeline);
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        p.failure = messageText(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return p.failure;
}

core::Status<std::string> ScreenRecorder::finish(std::chrono::milliseconds limit) {
    Pipeline& p = *pipeline_;
    // The end of stream follows the queued pictures to the file sink; on its way qtmux writes the
    // index, without which the movie cannot be played.
    gst_app_src_end_of_stream(GST_APP_SRC(p.source));
    GstBus* bus = gst_element_get_bus(p.pipeline);
    // Returns at the first end-of-stream or error message, or null once the limit has passed.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(std::chrono::nanoseconds(limit).count()),
                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    std::string reason;
    if (message == nullptr)
        reason = "the movie was not finished in time";
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        reason = messageText(message);
    if (message != nullptr)
        gst_message_unref(message);
    // Done on failure too: it stops the threads and closes the file before the caller gets the
    // result.
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    if (!reason.empty())
        return core::Failure(reason);
    return core::Done{};
}

}  // namespace lumvane::platform
