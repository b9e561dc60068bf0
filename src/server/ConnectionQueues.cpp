#include "server/ConnectionQueues.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <utility>

#include "server/AsTuple.h"

namespace lumvane::server {
namespace {

// The next message of `channel`, with its error, when one waits already: it is taken at once,
// without a round through the scheduler, as pipelined requests and busy streams have it. A plain
// function, so that an idle connection's wait holds one coroutine frame less.
template <typename T, typename Channel>
std::optional<std::pair<std::error_code, T>> tryReceive(Channel& channel) {
    std::optional<std::pair<std::error_code, T>> waiting;
    channel.try_receive(
        [&waiting](std::error_code error, T value) { waiting.emplace(error, std::move(value)); });
    return waiting;
}

}  // namespace

ClientConnection::Queues::Queues(const asio::any_io_executor& executor)
    : executor(executor), incoming(executor, kIncomingChunks), outgoing(executor, kOutgoingItems) {}

asio::awaitable<std::optional<core::Bytes>> ClientConnection::Queues::nextChunk() {
    if (peerEnded_)
        co_return std::nullopt;
    auto taken = tryReceive<core::Bytes>(incoming);
    if (!taken) {
        auto [error, bytes] = co_await incoming.async_receive(kAsTuple);
        taken.emplace(error, std::move(bytes));
    }
    auto& [error, bytes] = *taken;
    if (error == asio::error::eof)
        peerEnded_ = true;
    if (error)
        co_return std::nullopt;
    co_return std::move(bytes);
}

asio::awaitable<std::optional<ClientConnection::Outgoing>> ClientConnection::Queues::nextOutgoing() {
    auto taken = tryReceive<Outgoing>(outgoing);
    if (!taken) {
        auto [error, item] = co_await outgoing.async_receive(kAsTuple);
        taken.emplace(error, std::move(item));
    }
    auto& [error, item] = *taken;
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
