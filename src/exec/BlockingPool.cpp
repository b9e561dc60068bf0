#include "exec/BlockingPool.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "exec/WorkStop.h"

namespace lumvane::core {
namespace {

const char* threadName(BlockingPool::Lane lane) {
    switch (lane) {
        case BlockingPool::Lane::Tool:
            return "background-tool";
        case BlockingPool::Lane::Action:
            return "background-act";
        case BlockingPool::Lane::Quick:
            break;
    }
    return "background";
}

}  // namespace

BlockingPool::BlockingPool(Limits limits) : idleLifetime_(limits.idleLifetime) {
    state(Lane::Quick).maximum = std::max<std::size_t>(limits.quickThreads, 1);
    state(Lane::Tool).maximum = std::max<std::size_t>(limits.toolThreads, 1);
    state(Lane::Action).maximum = std::max<std::size_t>(limits.actionThreads, 1);
}

BlockingPool::~BlockingPool() {
    std::vector<std::thread> threads;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        for (auto& lane : lanes_)
            lane.wake.notify_all();
        // A thread goes on taking tasks while its lane has any, so everything posted runs first.
        // A thread is started by a post that returns before its poster ends, so once none runs,
        // every thread ever started is in started_.
        ended_.wait(lock, [&] {
            return std::all_of(lanes_.begin(), lanes_.end(),
                               [](const auto& lane) { return lane.threads == 0; });
        });
        threads.swap(started_);
    }
    for (auto& thread : threads)
        thread.join();
}

void BlockingPool::post(Task task, Lane lane) {
    {
        std::scoped_lock lock(mutex_);
        LaneState& queue = state(lane);
        queue.tasks.push_back(std::move(task));
        if (queue.idle >= queue.tasks.size() || queue.threads >= queue.maximum) {
            queue.wake.notify_one();
            return;
        }
        ++queue.threads;
    }
    // The thread is counted already, so the destructor waits for it; it starts outside the lock.
    startThread(lane);
}

void BlockingPool::stopWork() {
    stop_.request_stop();
}

void BlockingPool::startThread(Lane lane) {
    std::thread thread;
    try {
        thread = std::thread([this, lane] { work(lane); });
    } catch (const std::system_error& error) {
        // Without a thread the work would never run and its caller never resume.
        log(std::string("cannot start a thread for background work: ") + error.what());
        std::abort();
    }
    // Threads that ended on their own are joined here, outside the lock; they are about to return.
    std::vector<std::thread> finished;
    {
        std::scoped_lock lock(mutex_);
        started_.push_back(std::move(thread));
        for (auto it = started_.begin(); it != started_.end();) {
            if (std::erase(endedIds_, it->get_id()) > 0) {
                finished.push_back(std::move(*it));
                it = started_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& ended : finished)
        ended.join();
}

void BlockingPool::work(Lane lane) {
    ::pthread_setname_np(::pthread_self(), threadName(lane));
    const WorkStopScope stopping(stop_.get_token());
    std::unique_lock lock(mutex_);
    LaneState& queue = state(lane);
    for (;;) {
        if (!queue.tasks.empty()) {
            Task task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& error) {
                log(std::string("background work failed: ") + error.what());
                std::abort();
            } catch (...) {
                log("background work failed");
                std::abort();
            }
            // Destroyed before the lock is taken again: its captures may post or block.
            task = Task();
            lock.lock();
            continue;
        }
        if (stopping_)
            break;
        ++queue.idle;
        const bool woken =
            queue.wake.wait_for(lock, idleLifetime_, [&] { return !queue.tasks.empty() || stopping_; });
        --queue.idle;
        if (!woken) {
            // Ended idle: the next thread started joins this one.
            endedIds_.push_back(std::this_thread::get_id());
            break;
        }
    }
    --queue.threads;
    ended_.notify_all();
}

std::size_t BlockingPool::threadCountForTest(Lane lane) const {
    std::scoped_lock lock(mutex_);
    return lanes_[static_cast<std::size_t>(lane)].threads;
}

}  // namespace lumvane::core
