#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <variant>

namespace lumvane::core {

// Runs `operation` against a timer of `limit` on the caller's executor. Gives its value when it
// ends first; otherwise the operation is cancelled and the result is empty. The operation must
// react to cancellation (Asio operations do).
template <typename T>
asio::awaitable<std::optional<T>> withDeadline(asio::awaitable<T> operation,
                                               std::chrono::steady_clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto result = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
    if (result.index() == 0)
        co_return std::get<0>(std::move(result));
    co_return std::nullopt;
}

// The same for an operation without a value: true when it ended before the limit.
inline asio::awaitable<bool> withDeadline(asio::awaitable<void> operation,
                                          std::chrono::steady_clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto result = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
    co_return result.index() == 0;
}

}  // namespace lumvane::core
