#include "server/RouteTasks.h"

#include <asio/cancellation_type.hpp>
#include <asio/this_coro.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "exec/LogEscape.h"
#include "server/ClientConnection.h"

namespace lumvane::server {
namespace {

// A stream nobody will write still holds its source open.
void drop(Answer& answer) {
    if (auto* stream = std::get_if<ReplyStream>(&answer); stream && stream->source)
        stream->source->close();
}

// Waits for the task's answer and queues it on the connection, unless the server cancelled the
// task meanwhile.
asio::awaitable<void> runRouteTask(std::shared_ptr<ClientConnection> connection,
                                   asio::awaitable<Answer> task) {
    std::optional<Answer> answer;
    std::exception_ptr failure;
    try {
        answer.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        core::logEscape("a route task of " + connection->label())(failure);
        connection->close();
        co_return;
    }
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        drop(*answer);
        co_return;
    }
    connection->queue(std::move(*answer));
}

// Runs a stream's producer; one that the server's stop cancelled ends quietly.
asio::awaitable<void> runProducer(std::shared_ptr<ClientConnection> connection,
                                  asio::awaitable<void> producer) {
    std::exception_ptr failure;
    try {
        co_await std::move(producer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() == asio::cancellation_type::none)
        core::logEscape("a stream of " + connection->label())(failure);
    connection->close();
}

}  // namespace

RouteTasks::RouteTasks() : group_("a route task") {}

void RouteTasks::start(const asio::any_io_executor& executor,
                       const std::shared_ptr<ClientConnection>& connection, asio::awaitable<Answer> task) {
    spawn(executor, connection, runRouteTask(connection, std::move(task)));
}

void RouteTasks::startProducer(const asio::any_io_executor& executor,
                               const std::shared_ptr<ClientConnection>& connection,
                               asio::awaitable<void> producer) {
    spawn(executor, connection, runProducer(connection, std::move(producer)));
}

void RouteTasks::spawn(const asio::any_io_executor& executor,
                       const std::shared_ptr<ClientConnection>& connection, asio::awaitable<void> work) {
    if (stopped_.load()) {
        connection->close();
        return;
    }
    group_.spawn(executor, std::move(work));
    // A stop that ran while the task was being added may have missed it: cancel it here, once
    // more for the others, which is harmless.
    if (stopped_.load())
        group_.cancel(asio::cancellation_type::terminal);
}

void RouteTasks::stop() {
    if (stopped_.exchange(true))
        return;
    group_.cancel(asio::cancellation_type::terminal);
}

bool RouteTasks::join(std::chrono::milliseconds limit) {
    return group_.join(limit);
}

}  // namespace lumvane::server
