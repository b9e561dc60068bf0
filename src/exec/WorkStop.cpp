#include "exec/WorkStop.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace lumvane::core {
namespace {

thread_local std::stop_token threadStop;

}  // namespace

std::stop_token currentWorkStop() {
    return threadStop;
}

WorkStopScope::WorkStopScope(std::stop_token token)
    : previous_(std::exchange(threadStop, std::move(token))) {}

WorkStopScope::~WorkStopScope() {
    threadStop = std::move(previous_);
}

bool sleepUnlessStopped(std::chrono::nanoseconds duration) {
    const std::stop_token stop = threadStop;
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    // Nobody notifies it: only the stop request wakes the wait early.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace lumvane::core
