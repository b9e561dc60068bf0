/*
 * Keeps a wall time and a time since boot that stand still until advance() moves both by the same
 * step. Each starts from a fixed value, so readings repeat from run to run.
 */
#pragma once

#include <atomic>

#include "base/Clock.h"

namespace lumvane::testing {

// A clock that moves only when the test moves it. Thread-safe.
class FakeClock final : public core::Clock {
  public:
    explicit FakeClock(core::WallTime start = core::WallTime(std::chrono::seconds(1'800'000'000)))
        : wall_(start.time_since_epoch().count()) {}

    core::WallTime now() const override { return core::WallTime(core::WallTime::duration(wall_.load())); }
    core::BootTime sinceBoot() const override { return core::BootTime(boot_.load()); }

    void advance(std::chrono::nanoseconds step) {
        // The cast drops whatever is finer than the wall clock's tick; the boot counter takes the
        // nanosecond count as it is.
        wall_ += std::chrono::duration_cast<core::WallTime::duration>(step).count();
        boot_ += step.count();
    }

  private:
    std::atomic<core::WallTime::rep> wall_;
    std::atomic<core::BootTime::rep> boot_{1'000'000'000};
};

}  // namespace lumvane::testing
