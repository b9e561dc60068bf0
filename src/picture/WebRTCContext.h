#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace lumvane::picture {

// The one place where the video peers' GStreamer pipelines are made, driven and torn down: a
// thread named "libwebrtc" running its own GLib main context, which also carries the peers'
// timers and statistics reads. Never a streaming thread, so a pipeline may be stopped here.
// start() initialises GStreamer and makes the DTLS certificate once, so that the first peer does
// not pay for its key. Thread-safe. Owned by the application and stopped and joined with it.
class WebRTCContext {
  public:
    using Work = std::function<void()>;

    WebRTCContext();
    // Stops and joins.
    ~WebRTCContext();
    WebRTCContext(const WebRTCContext&) = delete;
    WebRTCContext& operator=(const WebRTCContext&) = delete;

    // True when the GStreamer elements the video peers need are installed; false (logged once)
    // otherwise, and then start() is not called and no peer is made.
    static bool elementsAvailable();

    // Initialises GStreamer, makes the DTLS certificate and starts the thread.
    // Requires: called once, elementsAvailable().
    void start();

    // Runs `work` on the thread, after what was posted before; false (and `work` dropped, on the
    // caller's thread) once the context has stopped.
    bool post(Work work);
    // Runs `work` on the thread after `milliseconds`; nothing happens once the context stopped.
    void postAfter(unsigned milliseconds, Work work);

    // True on the context's thread.
    bool isCurrent() const;

    // After a pipeline was torn down: once no other teardown followed for a moment, gives the pages
    // of memory that the C library's allocator holds free back to the system. A pipeline's
    // streaming threads allocate from arenas of their own, which the allocator keeps at their
    // largest, so each page that came and went would leave its pipeline's memory resident.
    void returnFreedMemorySoon();

    // Lets the thread end once the work posted so far has run; later posts are dropped.
    // Idempotent.
    void stop();
    // Waits for the thread to end. Requires: not called on the thread.
    void join();

    // The GLib main context (a GMainContext) the thread runs; valid until the context is gone.
    void* mainContext() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace lumvane::picture
