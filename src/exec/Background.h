#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "exec/BlockingPool.h"

namespace lumvane::core {
namespace detail {

// Posts `work` to the pool and, once it has ended, `handler` to its own executor with the
// exception the work threw (or none) and its result. Until then the handler's executor holds
// outstanding work, so the caller's io_context keeps running; after the post nothing of it is kept.
template <typename T, typename Handler, typename F>
void runInBackground(BlockingPool& pool, BlockingPool::Lane lane, Handler handler, F work) {
    auto executor =
        asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto task = [handler = std::move(handler), work = std::move(work),
                 executor = std::move(executor)]() mutable {
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                result.emplace(work());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // The work's captures are released before the caller resumes.
        { [[maybe_unused]] auto ended = std::move(work); }
        auto deliver = [resumed = std::move(handler), error, result = std::move(result)]() mutable {
            if constexpr (std::is_void_v<T>) {
                std::move(resumed)(error);
            } else {
                std::move(resumed)(error, std::move(result));
            }
        };
        auto tracked = std::move(executor);
        asio::post(tracked, std::move(deliver));
        // `tracked` is destroyed last, right here: the last touch of the caller's io_context.
    };
    pool.post(std::move(task), lane);
}

}  // namespace detail

// Runs blocking `work` on `pool`, in `lane`, and resumes the awaiting coroutine on its own
// executor with what `work` returned. An exception thrown by `work` is rethrown in the awaiting
// coroutine; work that can fail should rather report it in its result. Cancelling the caller
// neither stops the work nor resumes the caller early; it resumes exactly once, after the work has
// ended. Several calls have no order among them. `pool` is borrowed and must outlive the call.
//
// g++ 12 destroys a lambda temporary that appears inside a co_await expression twice, so name
// the work first:   auto work = [...] { ... };   co_await inBackground(pool, std::move(work));
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> inBackground(BlockingPool& pool, F work,
                                                       BlockingPool::Lane lane = BlockingPool::Lane::Quick) {
    using T = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<T>) {
        auto initiate = [&pool, lane](auto handler, F moved) {
            detail::runInBackground<T>(pool, lane, std::move(handler), std::move(moved));
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
            std::move(initiate), asio::use_awaitable, std::move(work));
    } else {
        auto initiate = [&pool, lane](auto handler, F moved) {
            detail::runInBackground<T>(pool, lane, std::move(handler), std::move(moved));
        };
        std::optional<T> result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                                void(std::exception_ptr, std::optional<T>)>(
            std::move(initiate), asio::use_awaitable, std::move(work));
        co_return std::move(*result);
    }
}

}  // namespace lumvane::core
