#pragma once

#include <chrono>
#include <stop_token>

namespace lumvane::core {

// The stop request that the blocking work of the calling thread answers to: the blocking pool's
// or the input actor's that runs it. At quit the owner asks its work to stop; long work checks it
// at its waits, and a tool run kills its child at once, so that nothing the quit must wait for
// outlasts it by more than a moment. Work on a thread that set none never stops this way.

// The calling thread's stop token; one that never stops when no scope set one.
std::stop_token currentWorkStop();

// Makes `token` the calling thread's stop token while it lives, and gives back the one before.
class WorkStopScope {
  public:
    explicit WorkStopScope(std::stop_token token);
    ~WorkStopScope();
    WorkStopScope(const WorkStopScope&) = delete;
    WorkStopScope& operator=(const WorkStopScope&) = delete;

  private:
    std::stop_token previous_;
};

// Sleeps for `duration`, or less when the calling thread's work is asked to stop. True when it
// slept the whole time, false when a stop cut it short (or had come before).
bool sleepUnlessStopped(std::chrono::nanoseconds duration);

}  // namespace lumvane::core
