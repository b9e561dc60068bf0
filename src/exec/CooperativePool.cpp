/*
 * Runs one io_context on a fixed set of threads, which a work guard keeps running until stop().
 * Destruction stops the context and joins the threads before the members they use go away.
 */
#include "exec/CooperativePool.h"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace lumvane::core {

struct CooperativePool::Guard {
    asio::executor_work_guard<asio::io_context::executor_type> work;
};

CooperativePool::CooperativePool(std::size_t threads, std::string name)
    : context_(std::make_unique<asio::io_context>(static_cast<int>(std::max<std::size_t>(threads, 1)))),
      guard_(std::make_unique<Guard>(Guard{asio::make_work_guard(*context_)})) {
    // Linux takes at most 15 characters plus the terminator; a longer name would be refused.
    name.resize(std::min<std::size_t>(name.size(), 15));
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        threads_.emplace_back([this, name] {
            ::pthread_setname_np(::pthread_self(), name.c_str());
            context_->run();
        });
    }
}

CooperativePool::~CooperativePool() {
    stop();
    join();
}

asio::io_context& CooperativePool::context() {
    return *context_;
}

void CooperativePool::stop() {
    std::unique_ptr<Guard> released;
    {
        std::scoped_lock lock(guardMutex_);
        // Only one of several concurrent callers gets the guard; the others release null.
        released.swap(guard_);
    }
    released.reset();
    context_->stop();
}

void CooperativePool::join() {
    for (auto& thread : threads_) {
        // Skips threads joined earlier, so the destructor may follow an explicit join().
        if (thread.joinable())
            thread.join();
    }
}

std::size_t CooperativePool::defaultThreadCount() {
    // hardware_concurrency() may give 0 when the count is unknown, which becomes 1.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2);
}

}  // namespace lumvane::core
