#include "exec/TaskGroup.h"

#include <asio/post.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace lumvane::core {

struct TaskGroup::Shared {
    mutable std::mutex mutex;
    // Guarded by mutex.
    std::condition_variable emptied;
    std::map<std::uint64_t, std::shared_ptr<Entry>> running;
    std::uint64_t nextId = 1;
};

TaskGroup::TaskGroup(std::string label) : escape_(std::move(label)), shared_(std::make_shared<Shared>()) {}

TaskGroup::~TaskGroup() = default;

std::shared_ptr<TaskGroup::Entry> TaskGroup::add(asio::any_io_executor executor) {
    auto entry = std::make_shared<Entry>(std::move(executor));
    std::scoped_lock lock(shared_->mutex);
    entry->id = shared_->nextId++;
    shared_->running.emplace(entry->id, entry);
    return entry;
}

void TaskGroup::Ended::operator()(std::exception_ptr escaped) {
    entry->ended = true;
    escape(escaped);
    if (const auto shared = group.lock()) {
        std::scoped_lock lock(shared->mutex);
        shared->running.erase(entry->id);
        if (shared->running.empty())
            shared->emptied.notify_all();
    }
    // The task's coroutine may still be unwinding under this call, and its cancellation state lives
    // in the entry's signal: the entry is let go only after this handler has returned.
    auto executor = entry->executor;
    asio::post(executor, [kept = std::move(entry)] {});
}

void TaskGroup::cancel(asio::cancellation_type type) {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::scoped_lock lock(shared_->mutex);
        for (const auto& [id, entry] : shared_->running)
            entries.push_back(entry);
    }
    for (auto& entry : entries) {
        auto executor = entry->executor;
        asio::post(executor, [entry = std::move(entry), type] {
            if (!entry->ended)
                entry->signal.emit(type);
        });
    }
}

bool TaskGroup::join(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->emptied.wait_for(lock, limit, [&] { return shared_->running.empty(); });
}

bool TaskGroup::shutdown(std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
    cancel(asio::cancellation_type::total);
    if (join(grace))
        return true;
    cancel(asio::cancellation_type::terminal);
    return join(limit);
}

std::size_t TaskGroup::size() const {
    std::scoped_lock lock(shared_->mutex);
    return shared_->running.size();
}

}  // namespace lumvane::core
