#include "picture/WebRTCContext.h"

#include <gst/gst.h>
#include <malloc.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <mutex>

#include "base/Log.h"

namespace lumvane::picture {

struct WebRTCContext::State {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::mutex mutex;
    bool stopped = false;  // Guarded by mutex.
    std::thread::id thread;
    std::atomic<unsigned> teardowns = 0;

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

namespace {

struct Posted {
    WebRTCContext::Work work;
};

gboolean runPosted(gpointer data) {
    static_cast<Posted*>(data)->work();
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) {
    delete static_cast<Posted*>(data);
}

void attach(GMainContext* context, GSource* source, WebRTCContext::Work work) {
    g_source_set_callback(source, runPosted, new Posted{std::move(work)}, deletePosted);
    g_source_attach(source, context);
    g_source_unref(source);
}

// Teardowns come in bursts (a person closes a window of pages, the holder's pages end together):
// the memory is given back once, this long after the last of them.
constexpr unsigned kReturnMemoryAfter = 2000;  // milliseconds

// The elements of a peer's pipeline, and the DTLS element that makes the certificate.
constexpr std::array kElements = {"appsrc",    "openh264enc", "h264parse",  "rtph264pay",
                                  "webrtcbin", "dtlssrtpdec", "capsfilter", "queue"};

}  // namespace

WebRTCContext::WebRTCContext() : state_(std::make_shared<State>()) {}

WebRTCContext::~WebRTCContext() {
    stop();
    if (thread_.joinable())
        join();
}

bool WebRTCContext::elementsAvailable() {
    static const bool available = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr)) {
            core::log("video over WebRTC is off: GStreamer could not start");
            return false;
        }
        for (const char* name : kElements) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                core::log(std::string("video over WebRTC is off: the GStreamer element ") + name +
                          " is not installed");
                return false;
            }
            gst_object_unref(factory);
        }
        return true;
    }();
    return available;
}

void WebRTCContext::start() {
    gst_init(nullptr, nullptr);
    // The certificate is made when the first DTLS element is; it then serves the whole process.
    if (GstElement* dtls = gst_element_factory_make("dtlssrtpdec", nullptr)) {
        gchar* pem = nullptr;
        g_object_get(dtls, "pem", &pem, nullptr);
        g_free(pem);
        gst_object_unref(dtls);
    }
    auto state = state_;
    thread_ = std::thread([state] {
        pthread_setname_np(pthread_self(), "libwebrtc");
        g_main_context_push_thread_default(state->context);
        g_main_loop_run(state->loop);
        // Work posted before the stop still runs: teardowns must not be lost.
        while (g_main_context_iteration(state->context, FALSE)) {
        }
        g_main_context_pop_thread_default(state->context);
    });
    std::scoped_lock lock(state_->mutex);
    state_->thread = thread_.get_id();
}

bool WebRTCContext::post(Work work) {
    std::scoped_lock lock(state_->mutex);
    if (state_->stopped)
        return false;
    attach(state_->context, g_idle_source_new(), std::move(work));
    return true;
}

void WebRTCContext::postAfter(unsigned milliseconds, Work work) {
    std::scoped_lock lock(state_->mutex);
    if (state_->stopped)
        return;
    attach(state_->context, g_timeout_source_new(milliseconds), std::move(work));
}

bool WebRTCContext::isCurrent() const {
    std::scoped_lock lock(state_->mutex);
    return std::this_thread::get_id() == state_->thread;
}

void WebRTCContext::returnFreedMemorySoon() {
    const auto teardown = ++state_->teardowns;
    // The thread holds the state while it runs what was posted.
    postAfter(kReturnMemoryAfter, [state = state_.get(), teardown] {
        if (state->teardowns == teardown)
            malloc_trim(0);
    });
}

void WebRTCContext::stop() {
    std::scoped_lock lock(state_->mutex);
    if (state_->stopped)
        return;
    state_->stopped = true;
    // Behind the work already posted; timers not yet due are dropped with the context.
    GSource* quit = g_idle_source_new();
    g_source_set_priority(quit, G_PRIORITY_LOW);
    attach(state_->context, quit, [loop = state_->loop] { g_main_loop_quit(loop); });
}

void WebRTCContext::join() {
    if (thread_.joinable())
        thread_.join();
}

void* WebRTCContext::mainContext() const {
    return state_->context;
}

}  // namespace lumvane::picture
