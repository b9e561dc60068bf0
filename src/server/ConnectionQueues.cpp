#include "server/ConnectionQueues.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace lumvane::server {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

ClientConnection::Queues::Queues(const asio::any_io_executor& executor)
    : executor(executor), incoming(executor, kIncomingChunks), outgoing(executor, kOutgoingItems) {}

asio::awaitable<std::optional<core::Bytes>> ClientConnection::Queues::nextChunk() {
    if (peerEnded_)
        co_return std::nullopt;
    auto [error, bytes] = co_await incoming.async_receive(kAsTuple);
    if (error == asio::error::eof)
        peerEnded_ = true;
    if (error)
        co_return std::nullopt;
    co_return std::move(bytes);
}

asio::awaitable<std::optional<ClientConnection::Outgoing>> ClientConnection::Queues::nextOutgoing() {
    auto [error, item] = co_await outgoing.async_receive(kAsTuple);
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
