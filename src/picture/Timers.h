#pragma once

#include "base/Clock.h"
#include "base/UniqueFunction.h"

namespace asio {
class io_context;
}

namespace lumvane::picture {

// Runs work once a delay has passed: the sleeps of the viewers' keep-alive lines and of the video
// source's first-picture watch. Work runs on a thread of the timers' choosing; work that must run
// elsewhere posts itself on. Work still waiting when the timers go is dropped unrun.
// Thread-safe.
class Timers {
  public:
    virtual ~Timers() = default;
    // Runs `work` once `delay` has passed on the monotonic clock.
    virtual void after(core::BootTime delay, core::UniqueFunction<void()> work) = 0;
};

// Timers on an io_context's threads. `context` is borrowed and must outlive the timers' use.
class AsioTimers final : public Timers {
  public:
    explicit AsioTimers(asio::io_context& context) : context_(context) {}
    void after(core::BootTime delay, core::UniqueFunction<void()> work) override;

  private:
    asio::io_context& context_;
};

}  // namespace lumvane::picture
