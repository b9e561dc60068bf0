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

namespace {

// The slot of installTreeReadQueues. A pointer, not an owner: the application owns its queues.
struct Slot {
    std::mutex mutex;
    TreeReadQueues* queues = nullptr;  // Guarded by mutex.
};

Slot& slot() {
    static Slot installed;
    return installed;
}

}  // namespace

void installTreeReadQueues(TreeReadQueues* queues) {
    std::scoped_lock lock(slot().mutex);
    slot().queues = queues;
}

void removeTreeReadQueues(TreeReadQueues* queues) {
    std::scoped_lock lock(slot().mutex);
    if (slot().queues == queues)
        slot().queues = nullptr;
}

void postTreeRead(const std::string& udid, core::UniqueFunction<void()> work) {
    {
        // Held while posting (which never runs the work), so the queues are not taken out and
        // freed meanwhile.
        std::scoped_lock lock(slot().mutex);
        if (slot().queues != nullptr)
            return slot().queues->post(udid, std::move(work));
    }
    // Never destroyed: without an owner a read may still run while the process exits.
    static auto* own = new TreeReadQueues;
    own->post(udid, std::move(work));
}

}  // namespace lumvane::input
