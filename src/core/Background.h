#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "core/BlockingPool.h"

namespace lumvane::core {

// Runs blocking `work` on the shared blocking pool and resumes the awaiting coroutine on its own
// executor with what `work` returned. The work cannot fail: failures travel inside its result.
// Cancelling the caller neither stops the work nor resumes the caller early; it resumes exactly
// once, after the work has ended. Several calls have no order among them.
//
// g++ 12 destroys a lambda temporary that appears inside a co_await expression twice, so name
// the work first:   auto work = [...] { ... };   co_await inBackground(std::move(work));
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> inBackground(F work) {
    using T = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<T>) {
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [](auto handler, F work) {
                auto executor = asio::get_associated_executor(handler);
                BlockingPool::shared().post(BlockingPool::Task(
                    [handler = std::move(handler), work = std::move(work), executor]() mutable {
                        work();
                        asio::post(executor, std::move(handler));
                    }));
            },
            asio::use_awaitable, std::move(work));
    } else {
        return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
            [](auto handler, F work) {
                auto executor = asio::get_associated_executor(handler);
                BlockingPool::shared().post(BlockingPool::Task(
                    [handler = std::move(handler), work = std::move(work), executor]() mutable {
                        T result = work();
                        asio::post(executor,
                                   [handler = std::move(handler), result = std::move(result)]() mutable {
                                       std::move(handler)(std::move(result));
                                   });
                    }));
            },
            asio::use_awaitable, std::move(work));
    }
}

}  // namespace lumvane::core
