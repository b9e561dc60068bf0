#include "server/ConnectionQueues.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <utility>

namespace lumvane::server {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The next message of `channel`, with its error: one that waits already is taken at once, without
// a round through the scheduler, as pipelined requests and busy streams have it.
template <typename T, typename Channel>
asio::awaitable<std::pair<std::error_code, T>> receive(Channel& channel) {
    std::optional<std::pair<std::error_code, T>> waiting;
    channel.try_receive(
        [&waiting](std::error_code error, T value) { waiting.emplace(error, std::move(value)); });
    if (waiting)
        co_return std::move(*waiting);
    auto [error, value] = co_await channel.async_receive(kAsTuple);
    co_return std::pair<std::error_code, T>(error, std::move(value));
}

}  // namespace

ClientConnection::Queues::Queues(const asio::any_io_executor& executor)
    : executor(executor), incoming(executor, kIncomingChunks), outgoing(executor, kOutgoingItems) {}

asio::awaitable<std::optional<core::Bytes>> ClientConnection::Queues::nextChunk() {
    if (peerEnded_)
        co_return std::nullopt;
    auto [error, bytes] = co_await receive<core::Bytes>(incoming);
    if (error == asio::error::eof)
        peerEnded_ = true;
    if (error)
        co_return std::nullopt;
    co_return std::move(bytes);
}

asio::awaitable<std::optional<ClientConnection::Outgoing>> ClientConnection::Queues::nextOutgoing() {
    auto [error, item] = co_await receive<Outgoing>(outgoing);
    if (error)
        co_return std::nullopt;
    co_return std::move(item);
}

void ClientConnection::Queues::close(const std::shared_ptr<Queues>& queues) {
    // A channel's close() leaves parked senders parked, and its cancel() after close() would
    // take them for receivers: cancel first, then close, with nothing started in between.
    asio::post(queues->executor, [queues] {
        queues->incoming.cancel();
        queues->incoming.close();
        queues->outgoing.cancel();
        queues->outgoing.close();
    });
}

}  // namespace lumvane::server
