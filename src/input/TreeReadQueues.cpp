/*
 * Gives each udid a strand of its own over one thread pool, which is what keeps one simulator's
 * work in order while different ones overlap. The stop flag is read twice, in post() and again in
 * the posted handler.
 */
#include "input/TreeReadQueues.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace lumvane::input {

struct TreeReadQueues::Queue {
    explicit Queue(asio::io_context& context) : strand(asio::make_strand(context)) {}
    asio::strand<asio::io_context::executor_type> strand;
};

TreeReadQueues::TreeReadQueues() : pool_(kThreads, "tree-reads") {}

TreeReadQueues::~TreeReadQueues() {
    stop();
    join();
}

void TreeReadQueues::post(const std::string& udid, core::UniqueFunction<void()> work) {
    std::shared_ptr<Queue> queue;
    {
        std::scoped_lock lock(mutex_);
        if (isStopped_)
            return;  // `work` is destroyed unrun when it goes out of scope, after the lock
        auto& entry = queues_[udid];
        if (!entry)
            entry = std::make_shared<Queue>(pool_.context());
        queue = entry;
    }
    asio::post(queue->strand, [this, work = std::move(work)]() mutable {
        // stop() may come between queueing and running, hence this second check. The lock is free
        // again before work() starts, so the work may itself call post().
        if (!isStopped())
            work();
    });
}

bool TreeReadQueues::isStopped() const {
    std::scoped_lock lock(mutex_);
    return isStopped_;
}

void TreeReadQueues::stop() {
    std::scoped_lock lock(mutex_);
    isStopped_ = true;
}

void TreeReadQueues::join() {
    pool_.stop();
    pool_.join();
}

}  // namespace lumvane::input
