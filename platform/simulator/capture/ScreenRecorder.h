#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/Result.h"
#include "platform/simulator/capture/ScreenPicture.h"

namespace lumvane::platform {

// Records pictures of one size into a QuickTime movie of H.264 video (GStreamer: appsrc, the
// H.264 encoder at hand, h264parse, qtmux, filesink). Each picture is stamped with the time the
// caller gives, so a movie lasts as long as the recording did even when the screen stood still
// or the encoder fell behind (a picture the encoder cannot take in time is dropped, not delayed).
// Thread rule: one thread; GStreamer runs its own threads inside. Requires: gst_init was called.
class ScreenRecorder {
  public:
    // Starts writing `path` for pictures of `width` × `height` at `framesPerSecond`. Fails with a
    // one-line explanation (no H.264 encoder, the file cannot be opened).
    static core::Result<std::unique_ptr<ScreenRecorder>, std::string> start(const std::string& path,
                                                                            int width, int height,
                                                                            int framesPerSecond);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // A new picture, shown from `at` (time since the recording started) for one frame.
    void add(const ScreenPicture& picture, std::chrono::nanoseconds at);
    // The last picture again, shown from `at`. Does nothing before the first add().
    void repeat(std::chrono::nanoseconds at);
    // Waits at most `limit` until the encoder has taken every picture given so far. The source
    // keeps a few pictures and drops the oldest when more come: a caller waits after the first
    // picture, so that a movie never loses its beginning while the pipeline starts up.
    bool waitUntilTaken(std::chrono::milliseconds limit);
    // The first error the pipeline reported, or empty.
    std::string failure();

    // Ends the movie and waits at most `limit` for it to be written. Fails with an explanation.
    core::Status<std::string> finish(std::chrono::milliseconds limit);

  private:
    struct Pipeline;
    explicit ScreenRecorder(std::unique_ptr<Pipeline> pipeline);
    std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace lumvane::platform
