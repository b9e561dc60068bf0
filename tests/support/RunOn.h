#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <future>
#include <utility>

namespace lumvane::testing {

// Runs `task` on `context` from this thread until the context runs out of work, and gives the
// task's result (rethrowing what it threw). The context can be run again afterwards.
template <typename T>
T runOn(asio::io_context& context, asio::awaitable<T> task) {
    std::promise<T> promise;
    auto result = promise.get_future();
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        if (error) {
            promise.set_exception(error);
        } else {
            promise.set_value(std::move(value));
        }
    });
    context.run();
    context.restart();
    return result.get();
}

}  // namespace lumvane::testing
