/*
 * Runs posted tasks on detached threads that start on demand and end after idling. The queue and
 * the counters are guarded by mutex_; post wakes an idle thread or starts one, and work takes
 * tasks until it idles out or is stopped. The destructor waits for the threads because they use
 * the pool's members.
 */
#include "core/BlockingPool.h"

#include <pthread.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/Log.h"

namespace lumvane::core {

BlockingPool::BlockingPool(std::chrono::milliseconds idleLifetime) : idleLifetime_(idleLifetime) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [&] { return threads_ == 0; });
}

BlockingPool& BlockingPool::shared() {
    // Never destroyed: work may still be running while the process exits.
    static BlockingPool* const pool = new BlockingPool();
    return *pool;
}

void BlockingPool::post(Task task) {
    std::scoped_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    // The new task is already queued: with 1 idle thread and 2 tasks waiting, another thread is
    // started.
    if (idle_ >= tasks_.size()) {
        wake_.notify_one();
        return;
    }
    // Counted before the thread runs, so the destructor cannot miss one that is still starting.
    ++threads_;
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error& error) {
        // Without a thread the work would never run and its caller never resume.
        log(std::string("cannot start a thread for background work: ") + error.what());
        std::abort();
    }
}

void BlockingPool::work() {
    ::pthread_setname_np(::pthread_self(), "background");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // Tested only once the queue is empty, so tasks queued before the stop still run.
        if (stopping_)
            break;
        ++idle_;
        const bool woken = wake_.wait_for(lock, idleLifetime_, [&] { return !tasks_.empty() || stopping_; });
        --idle_;
        if (!woken)
            break;
    }
    --threads_;
    ended_.notify_all();
}

std::size_t BlockingPool::threadCountForTest() const {
    std::scoped_lock lock(mutex_);
    return threads_;
}

}  // namespace lumvane::core
