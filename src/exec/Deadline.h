#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <tuple>

namespace lumvane::core {
namespace detail {

// A spawned coroutine's completion carries a value even when it threw, so the raced value travels
// in an optional: T need not have a default value.
template <typename T>
asio::awaitable<std::optional<T>> optionalResult(asio::awaitable<T> operation) {
    T value = co_await std::move(operation);
    co_return std::optional<T>(std::move(value));
}

}  // namespace detail

// Runs `operation` against a timer of `limit` on the caller's executor. Gives its value when it
// ends first; otherwise the operation is cancelled, awaited to its end, and the result is empty.
// An exception the operation throws before the limit reaches the caller at once: it is not taken
// for a time-out. The operation must react to cancellation (Asio operations and the system's own
// awaitables do).
template <typename T>
asio::awaitable<std::optional<T>> withDeadline(asio::awaitable<T> operation,
                                               std::chrono::steady_clock::duration limit) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, limit);
    auto raced = detail::optionalResult(std::move(operation));
    auto outcome = co_await asio::experimental::make_parallel_group(
                       asio::co_spawn(executor, std::move(raced), asio::experimental::deferred),
                       timer.async_wait(asio::experimental::deferred))
                       .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (std::get<0>(outcome)[0] != 0)
        co_return std::nullopt;
    if (std::get<1>(outcome))
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<2>(outcome));
}

// The same for an operation without a value: true when it ended before the limit.
inline asio::awaitable<bool> withDeadline(asio::awaitable<void> operation,
                                          std::chrono::steady_clock::duration limit) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, limit);
    auto outcome = co_await asio::experimental::make_parallel_group(
                       asio::co_spawn(executor, std::move(operation), asio::experimental::deferred),
                       timer.async_wait(asio::experimental::deferred))
                       .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (std::get<0>(outcome)[0] != 0)
        co_return false;
    if (std::get<1>(outcome))
        std::rethrow_exception(std::get<1>(outcome));
    co_return true;
}

}  // namespace lumvane::core
