#include "exec/SerialQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumvane::core {

struct SerialQueue::State {
    std::mutex mutex;
    // Guarded by mutex.
    std::condition_variable wake;
    std::deque<Work> work;
    bool stopping = false;

    void run(const std::string& name) {
        const std::string shortName = name.substr(0, 15);
        ::pthread_setname_np(::pthread_self(), shortName.c_str());
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !work.empty() || stopping; });
            if (work.empty())
                return;
            Work next = std::move(work.front());
            work.pop_front();
            lock.unlock();
            next();
            // Released before the lock is taken again: it may own the queue itself.
            next = nullptr;
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)),
      state_(std::make_shared<State>()),
      thread_([state = state_, name = name_] { state->run(name); }) {}

SerialQueue::~SerialQueue() {
    stop();
    if (!thread_.joinable())
        return;
    if (isCurrent()) {
        // The last owner let go from a work item of this queue: the thread ends once that item
        // returns, and it touches nothing but the state it shares.
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool SerialQueue::post(Work work) {
    std::scoped_lock lock(state_->mutex);
    if (state_->stopping)
        return false;
    state_->work.push_back(std::move(work));
    state_->wake.notify_one();
    return true;
}

void SerialQueue::stop() {
    std::scoped_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
}

void SerialQueue::join() {
    if (thread_.joinable())
        thread_.join();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

}  // namespace lumvane::core
