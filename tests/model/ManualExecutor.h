#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "model/ModelPorts.h"

namespace lumvane::shell {

// A model executor that runs nothing until the test says so, with its own clock for the timers:
// the main executor's queue, the background jobs and the timers each run on demand, on the
// test's thread.
class ManualExecutor final : public ModelExecutor {
  public:
    void post(std::function<void()> work) override {
        std::scoped_lock lock(mutex_);
        posted_.push_back(std::move(work));
    }

    void inBackground(std::function<void()> work, std::function<void()> then) override {
        background_.emplace_back(std::move(work), std::move(then));
    }

    void after(std::chrono::nanoseconds delay, std::function<void()> work) override {
        timers_.push_back({now_ + delay, std::move(work)});
    }

    // Runs what was posted to the main executor, and what that posts in turn.
    void runPosted() {
        while (true) {
            std::function<void()> work;
            {
                std::scoped_lock lock(mutex_);
                if (posted_.empty())
                    return;
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
        }
    }

    // Runs each background job that was started, then its continuation.
    void runBackground() {
        auto jobs = std::exchange(background_, {});
        for (auto& [work, then] : jobs) {
            isInBackground_ = true;
            work();
            isInBackground_ = false;
            then();
        }
    }

    // True while a background job runs (not its continuation): what the main executor must not do.
    bool isInBackground() const { return isInBackground_; }

    std::size_t backgroundJobs() const { return background_.size(); }

    // Runs posted work and background jobs, and whatever they start in turn, until none is left.
    void runAll() {
        while (true) {
            runPosted();
            if (background_.empty())
                return;
            runBackground();
        }
    }

    std::size_t postedJobs() const {
        std::scoped_lock lock(mutex_);
        return posted_.size();
    }

    // Moves the clock on by `delay`, running each timer that comes due, in order of its time.
    void advance(std::chrono::nanoseconds delay) {
        const auto end = now_ + delay;
        while (true) {
            const auto next = std::min_element(timers_.begin(), timers_.end(),
                                               [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == timers_.end() || next->due > end)
                break;
            now_ = next->due;
            auto work = std::move(next->work);
            timers_.erase(next);
            work();
        }
        now_ = end;
    }

    std::size_t timers() const { return timers_.size(); }

  private:
    bool isInBackground_ = false;
    struct Timer {
        std::chrono::nanoseconds due;
        std::function<void()> work;
    };

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> posted_;  // Guarded by mutex_.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> background_;
    std::vector<Timer> timers_;
    std::chrono::nanoseconds now_{0};
};

}  // namespace lumvane::shell
