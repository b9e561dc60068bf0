#pragma once

#include <functional>

#include "base/UniqueFunction.h"
#include "picture/DisplayFrame.h"

namespace lumvane::picture {

// What the video source needs of an open simulator display: start it with its two handlers and
// close it. `SimulatorDisplay` is the real one; tests hand the video source their own.
class Display {
  public:
    using FrameHandler = std::function<void(const DisplayFrame&)>;
    using StillHandler = std::function<void()>;

    virtual ~Display() = default;

    // Returns at once; the start runs on the display's own executor, and both handlers are called
    // there. A start while the display already runs keeps the first handlers.
    virtual void start(FrameHandler handler, StillHandler stillHandler) = 0;
    // Returns at once; the closing runs on the display's own executor and `completion` runs there
    // right after it, also when the display never started.
    virtual void close(core::UniqueFunction<void()> completion) = 0;
};

}  // namespace lumvane::picture
