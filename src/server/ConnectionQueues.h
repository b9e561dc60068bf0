#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/basic_concurrent_channel.hpp>
#include <asio/experimental/channel_traits.hpp>
#include <list>
#include <optional>
#include <system_error>

#include "server/ClientConnection.h"

namespace lumvane::server {

// The two queues of a connection, for the coroutines that move its bytes: the receiver sends into
// `incoming` and waits while it is full, the request loop (or, after an upgrade, the input socket)
// receives from it; every writer sends into `outgoing` without waiting, and only the request loop
// receives from it. Both are bounded: a peer that sends faster than it is read stops being read,
// and a connection whose replies or chunks pile up past kOutgoingItems is closed. A streamed reply
// has its own bound in its StreamSource: the stream ends past it, and a feed's frames keep only
// the newest (StreamSource::Policy::newestWins), in the feed's source. Closing ends every wait on
// either and drops what they still hold. Thread-safe, except that waits are started only on the
// connection's strand (`executor`).
struct ClientConnection::Queues {
    static constexpr std::size_t kIncomingChunks = 64;
    static constexpr std::size_t kOutgoingItems = 256;

    // Channels that keep what waits in a list: most of the time nothing waits (a receiver takes
    // each message at once), and an empty list, unlike the usual deque, takes no memory.
    template <typename... Signatures>
    struct Traits : asio::experimental::channel_traits<Signatures...> {
        template <typename... Others>
        struct rebind {
            using other = Traits<Others...>;
        };
        template <typename Element>
        struct container {
            using type = std::list<Element>;
        };
    };
    template <typename Signature>
    using Channel = asio::experimental::basic_concurrent_channel<asio::any_io_executor, Traits<>, Signature>;
    // The peer's bytes; a message with asio::error::eof says that the peer has finished sending.
    using IncomingChunks = Channel<void(std::error_code, core::Bytes)>;
    using OutgoingItems = Channel<void(std::error_code, Outgoing)>;

    explicit Queues(const asio::any_io_executor& executor);

    // The next chunk the peer sent; none once it has finished sending or the connection closed.
    asio::awaitable<std::optional<core::Bytes>> nextChunk();
    // The next outgoing item; none once the connection closed.
    asio::awaitable<std::optional<Outgoing>> nextOutgoing();
    // Ends both queues on the strand, where no wait can begin between the cancellation of the
    // waits and the closing. Returns at once.
    static void close(const std::shared_ptr<Queues>& queues);

    const asio::any_io_executor executor;
    IncomingChunks incoming;
    OutgoingItems outgoing;

  private:
    bool peerEnded_ = false;  // on the strand: the end of the peer's bytes was received
};

}  // namespace lumvane::server
