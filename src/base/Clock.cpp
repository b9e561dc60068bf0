/*
 * Backs the clock interface with the operating system's wall clock and boot-time clock.
 */
#include "base/Clock.h"

#include <time.h>

namespace lumvane::core {
namespace {

class SystemClock final : public Clock {
  public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    BootTime sinceBoot() const override {
        timespec t{};
        ::clock_gettime(CLOCK_BOOTTIME, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
};

}  // namespace

const Clock& Clock::system() {
    // Made on the first call, which C++ makes thread-safe, and shared by later callers.
    static const SystemClock clock;
    return clock;
}

}  // namespace lumvane::core
