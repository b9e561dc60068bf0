/*
 * Runs posted work one piece at a time, in posting order, on a single thread of its own. post()
 * and stop() change the shared queue and flag under one mutex and wake that thread.
 */
#include "core/SerialQueue.h"

#include <pthread.h>

namespace lumvane::core {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    stop();
    if (thread_.joinable()) {
        if (isCurrent()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

bool SerialQueue::post(Work work) {
    std::scoped_lock lock(mutex_);
    if (stopping_)
        return false;
    work_.push_back(std::move(work));
    wake_.notify_one();
    return true;
}

void SerialQueue::stop() {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
}

void SerialQueue::join() {
    if (thread_.joinable())
        thread_.join();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run() {
    // Linux refuses a thread name longer than 15 bytes plus the terminator, so a longer queue name
    // is cut.
    std::string shortName = name_.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !work_.empty() || stopping_; });
        // The wait ends with an empty queue only after stop(), so work accepted before the stop
        // still runs.
        if (work_.empty())
            return;
        Work work = std::move(work_.front());
        work_.pop_front();
        // Unlocked while the work runs, so the work itself can call post() or stop() without a
        // deadlock.
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace lumvane::core
