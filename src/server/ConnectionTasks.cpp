#include "server/ConnectionTasks.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "base/Log.h"
#include "exec/AsyncLatch.h"
#include "exec/Background.h"
#include "http/RequestReader.h"
#include "server/AsTuple.h"
#include "server/ConnectionQueues.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "server/StreamedUpload.h"
#include "server/UpgradedSocket.h"

namespace lumvane::server {
namespace {

constexpr std::size_t kSeparateBodyFrom = 16'384;
constexpr std::size_t kWritePiece = 65'536;
constexpr auto kDeliverFor = std::chrono::seconds(30);

// Hands received bytes, or with `end` the end of the peer's bytes, to the request loop, waiting
// while 64 chunks wait unread; a request loop that takes none of them for 30 s ends the
// connection. Meanwhile nothing more is read from the socket, so the peer's sending stalls. False
// once the connection is closed.
asio::awaitable<bool> deliver(const std::shared_ptr<ClientConnection>& connection, std::error_code end,
                              core::Bytes bytes) {
    auto& incoming = connection->queues()->incoming;
    // A refused try leaves the bytes where they are.
    if (incoming.try_send(end, std::move(bytes)))
        co_return true;
    if (!incoming.is_open())
        co_return false;
    // The limit's handler and this coroutine share the strand; `delivered` tells a handler that
    // was already queued when the wait ended that it has nothing left to do.
    auto delivered = std::make_shared<bool>(false);
    asio::steady_timer limit(co_await asio::this_coro::executor, kDeliverFor);
    limit.async_wait([delivered, weak = std::weak_ptr<ClientConnection>(connection)](std::error_code error) {
        if (error || *delivered)
            return;
        if (auto stuck = weak.lock()) {
            core::log(stuck->label() + " sent more than it was read: closed");
            stuck->close();
        }
    });
    auto [error] = co_await incoming.async_send(end, std::move(bytes), kAsTuple);
    *delivered = true;
    limit.cancel();
    co_return !error;
}

// Writes in pieces, so that the watcher sees a peer that takes the bytes slowly but surely apart
// from one that has stopped reading: each piece has the whole request limit to leave.
asio::awaitable<bool> writeAll(TlsStream& stream, ClientConnection& connection, const core::Bytes& bytes) {
    bool written = true;
    for (std::size_t at = 0; at < bytes.size() && written;) {
        const std::size_t piece = std::min(kWritePiece, bytes.size() - at);
        connection.setWritingSince(connection.elapsed());
        auto [error, count] = co_await stream.write(bytes.data() + at, piece);
        written = !error;
        at += count;
    }
    connection.setWritingSince(std::nullopt);
    co_return written;
}

asio::awaitable<bool> sendResponse(TlsStream& stream, ClientConnection& connection, core::Bytes& head,
                                   const core::Bytes& body) {
    // g++ 12 mishandles co_await inside conditions and co_return expressions: await as statements.
    if (body.size() > kSeparateBodyFrom) {
        const bool headWritten = co_await writeAll(stream, connection, head);
        if (!headWritten)
            co_return false;
        const bool bodyWritten = co_await writeAll(stream, connection, body);
        co_return bodyWritten;
    }
    head.insert(head.end(), body.begin(), body.end());
    const bool written = co_await writeAll(stream, connection, head);
    co_return written;
}

// Writes a streamed reply: its head, then every chunk its source gives until the source ends. The
// producer, if any, starts once the head is written. An open-ended stream ends the connection; a
// sized one keeps it when exactly its length was written. True when the connection goes on.
asio::awaitable<bool> sendStream(TlsStream& stream, const std::shared_ptr<ClientConnection>& connection,
                                 RouteTasks& tasks, const core::Bytes& head,
                                 std::shared_ptr<StreamSource> source,
                                 std::function<asio::awaitable<void>()> producer,
                                 std::optional<std::uint64_t> length) {
    bool written = false;
    std::uint64_t sent = 0;
    if (connection->streamFrom(source, !length)) {
        written = co_await writeAll(stream, *connection, head);
        if (written && producer) {
            const auto executor = co_await asio::this_coro::executor;
            tasks.startProducer(executor, connection, producer());
        }
        while (written) {
            auto chunk = co_await source->next();
            if (!chunk)
                break;
            sent += chunk->size();
            // Bytes past the length would be read as the start of another reply.
            if (length && sent > *length) {
                written = false;
                break;
            }
            written = co_await writeAll(stream, *connection, *chunk);
        }
        if (source->fellBehind())
            core::log(connection->label() + " fell behind what it was sent: closed");
    }
    source->close();
    if (length && written && sent == *length && !connection->isClosed()) {
        connection->endSizedStream();
        co_return true;
    }
    connection->close();
    co_return false;
}

// Writes queued items until a whole reply or a stream has been written; true when the connection
// goes on.
asio::awaitable<bool> sendNext(TlsStream& stream, const std::shared_ptr<ClientConnection>& shared,
                               RouteTasks& tasks) {
    ClientConnection& connection = *shared;
    for (;;) {
        auto item = co_await connection.queues()->nextOutgoing();
        if (!item)
            co_return false;
        switch (item->kind) {
            case ClientConnection::Outgoing::Kind::chunk: {
                const bool written = co_await writeAll(stream, connection, item->head);
                if (item->closesAfter)
                    connection.close();
                if (!written)
                    co_return false;
                continue;
            }
            case ClientConnection::Outgoing::Kind::stream: {
                const bool goesOn =
                    co_await sendStream(stream, shared, tasks, item->head, std::move(item->source),
                                        std::move(item->producer), item->length);
                co_return goesOn;
            }
            case ClientConnection::Outgoing::Kind::response:
                break;
        }
        const bool written = co_await sendResponse(stream, connection, item->head, item->body);
        co_return written && item->keepsAlive;
    }
}

// Writes what a route handler answered, waiting for a route task's answer; true when the
// connection goes on.
asio::awaitable<bool> answer(TlsStream& stream, const std::shared_ptr<ClientConnection>& connection,
                             RouteTasks& tasks, RouteResult result) {
    if (auto* reply = std::get_if<http::Reply>(&result)) {
        const bool written = co_await sendResponse(stream, *connection, reply->head, reply->body);
        co_return written && reply->keepsAlive;
    }
    if (auto* streamed = std::get_if<ReplyStream>(&result)) {
        const bool goesOn =
            co_await sendStream(stream, connection, tasks, streamed->head, std::move(streamed->source),
                                std::move(streamed->producer), streamed->length);
        co_return goesOn;
    }
    const auto executor = co_await asio::this_coro::executor;
    tasks.start(executor, connection, std::move(std::get<asio::awaitable<Answer>>(result)));
    const bool goesOn = co_await sendNext(stream, connection, tasks);
    co_return goesOn;
}

// The requests the reader treats apart on this connection.
http::ReaderRoutes readerRoutes(const ClientConnection& connection) {
    const Router* router = connection.routes().router.get();
    return http::ReaderRoutes{
        .isUpload = [router](const http::RequestLine& line) { return router->uploadFor(line) != nullptr; },
        .isUpgrade =
            [router](const http::RequestLine& line) {
                const RouteSpec* route = router->find(line.method, line.path);
                return route && route->kind() == RouteKind::upgrade;
            },
        .bodyLimit = [router](const http::RequestLine& line) -> std::optional<std::size_t> {
            const RouteSpec* route = router->find(line.method, line.path);
            return route ? route->bodyLimit : std::nullopt;
        },
    };
}

// Delimits the next request at the front of `buffer` into `incoming`; false while more bytes are
// needed. Kept out of the coroutines, whose frames an idle connection holds: a frame keeps room for
// everything its body declares.
bool parseNext(const ClientConnection& connection, core::Bytes& buffer, bool ended,
               std::unique_ptr<http::Incoming>& incoming) {
    http::ReadStep step = http::readRequest(buffer, ended, connection.label(), readerRoutes(connection));
    if (auto* next = std::get_if<http::Incoming>(&step)) {
        incoming = std::make_unique<http::Incoming>(std::move(*next));
        return true;
    }
    return std::holds_alternative<http::End>(step);
}

// The next request into `incoming`; left empty when the connection should end. Bytes left over
// stay in `buffer`; an empty buffer gives its space back while the connection waits.
asio::awaitable<void> nextIncoming(ClientConnection& connection, core::Bytes& buffer,
                                   std::unique_ptr<http::Incoming>& incoming) {
    connection.setWaitingSince(connection.elapsed());
    bool ended = false;
    while (!parseNext(connection, buffer, ended, incoming)) {
        if (buffer.empty())
            core::Bytes().swap(buffer);
        auto chunk = co_await connection.queues()->nextChunk();
        if (!chunk) {
            ended = true;
        } else if (buffer.empty()) {
            buffer = std::move(*chunk);
        } else {
            buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        }
    }
    connection.setWaitingSince(std::nullopt);
}

// Streams an upload body into its file; false when the connection should end without a reply.
asio::awaitable<bool> streamUpload(const std::shared_ptr<StreamedUpload::Upload>& upload,
                                   const UploadDestination& destination,
                                   const std::shared_ptr<ClientConnection>& connection,
                                   const std::shared_ptr<RequestGate>& gate, core::Bytes& buffer,
                                   core::BlockingPool& blocking) {
    while (upload->remaining() >= 1) {
        auto chunk = co_await connection->queues()->nextChunk();
        if (!chunk) {
            auto abandon = [upload, connection] { StreamedUpload::abandon(*upload, *connection); };
            co_await core::inBackground(blocking, std::move(abandon));
            core::log("an upload from " + connection->label() + " stopped halfway");
            co_return false;
        }
        connection->noteUploadBytes();
        auto write = [upload, &chunk] { return upload->write(chunk->data(), chunk->size()); };
        const std::int64_t taken = co_await core::inBackground(blocking, std::move(write));
        if (taken < 0) {
            auto abandon = [upload, connection] { StreamedUpload::abandon(*upload, *connection); };
            co_await core::inBackground(blocking, std::move(abandon));
            connection->queue(refusalFor(*connection, http::RefusalReply::couldNotSave(), true));
            co_return true;
        }
        buffer.assign(chunk->begin() + taken, chunk->end());
    }
    StreamedUpload::finish(upload, destination, connection, gate, blocking);
    co_return true;
}

// Runs an upgraded socket beside the writer; the connection ends with it.
asio::awaitable<void> runUpgrade(TlsStream& stream, const std::shared_ptr<ClientConnection>& connection,
                                 RouteTasks& tasks, std::shared_ptr<UpgradedSocket> socket,
                                 core::Bytes leftover) {
    auto ended = std::make_shared<core::AsyncLatch>();
    auto run = [socket, connection, leftover = std::move(leftover)]() mutable {
        return socket->run(connection, std::move(leftover));
    };
    // Named before the spawn: g++ 12 destroys a lambda temporary twice in a statement that also
    // awaits, which would release the latch once too often.
    auto runEnded = [ended](std::exception_ptr) { ended->open(); };
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, std::move(run), std::move(runEnded));
    co_await sendNext(stream, connection, tasks);
    connection->close();
    co_await ended->wait();
}

// Answers one request, or streams its upload, runs its upgrade or refuses it; true when the
// connection goes on to the next request. A coroutine of its own, so that what an answer needs is
// held only while it is under way.
asio::awaitable<bool> serveIncoming(TlsStream& stream, const std::shared_ptr<ClientConnection>& connection,
                                    const std::shared_ptr<RequestGate>& gate, RouteTasks& tasks,
                                    core::BlockingPool& blocking, std::unique_ptr<http::Incoming> taken,
                                    core::Bytes& buffer) {
    http::Incoming& incoming = *taken;
    switch (incoming.kind) {
        case http::Incoming::Kind::request: {
            RouteResult result = handleRequest(incoming.head, std::move(incoming.body), connection, *gate);
            const bool goesOn = co_await answer(stream, connection, tasks, std::move(result));
            co_return goesOn;
        }
        case http::Incoming::Kind::upload: {
            const UploadDestination destination =
                *connection->routes().router->uploadFor(incoming.upload.head.line);
            auto start = [request = std::move(incoming.upload), destination, connection, gate]() mutable {
                return StreamedUpload::start(std::move(request), destination, connection, *gate);
            };
            auto upload = co_await core::inBackground(blocking, std::move(start));
            if (upload) {
                const bool goesOn =
                    co_await streamUpload(upload, destination, connection, gate, buffer, blocking);
                if (!goesOn)
                    co_return false;
            }
            break;
        }
        case http::Incoming::Kind::tooLarge:
            setPageLanguage(incoming.head, *connection);
            connection->queue(refusalFor(*connection, http::RefusalReply::bodyTooLarge(), true));
            break;
        case http::Incoming::Kind::malformed:
            setPageLanguage(incoming.head, *connection);
            connection->queue(refusalFor(*connection, http::RefusalReply::invalidRequest(), true));
            break;
        case http::Incoming::Kind::upgrade: {
            const RouteSpec* route =
                connection->routes().router->find(incoming.head.line.method, incoming.head.line.path);
            const auto* accept = route ? std::get_if<UpgradeHandler>(&route->handler) : nullptr;
            auto socket = accept ? (*accept)(incoming.head, connection, *gate) : nullptr;
            if (!accept)
                connection->queue(refusalFor(*connection, http::RefusalReply::notFound(), true));
            if (!socket) {
                co_await sendNext(stream, connection, tasks);
                co_return false;
            }
            co_await runUpgrade(stream, connection, tasks, std::move(socket), std::move(incoming.body));
            co_return false;
        }
    }
    const bool goesOn = co_await sendNext(stream, connection, tasks);
    co_return goesOn;
}

}  // namespace

asio::awaitable<bool> receiveBytes(TlsStream& stream, std::shared_ptr<ClientConnection> connection) {
    core::Bytes bytes;
    for (;;) {
        if (connection->isClosed())
            break;
        bytes.clear();
        const std::error_code error = co_await stream.receive(bytes);
        const bool peerEnded = error == asio::error::eof;
        if (error && !peerEnded)
            break;
        if (!bytes.empty()) {
            const bool delivered = co_await deliver(connection, {}, std::move(bytes));
            if (!delivered)
                break;
        }
        if (peerEnded) {
            if (connection->notePeerEnded()) {
                connection->close();
            } else {
                // Only the incoming queue ends: what the peer sent before is still answered.
                co_await deliver(connection, asio::error::eof, {});
            }
            co_return false;
        }
    }
    connection->close();
    co_return true;
}

asio::awaitable<bool> readRequests(TlsStream& stream, std::shared_ptr<ClientConnection> connection,
                                   std::shared_ptr<RequestGate> gate, RouteTasks& tasks,
                                   core::BlockingPool& blocking) {
    core::Bytes buffer;
    std::unique_ptr<http::Incoming> incoming;
    while (!connection->isClosed()) {
        co_await nextIncoming(*connection, buffer, incoming);
        if (!incoming)
            break;
        // Handed on whole: a request held in this frame would cost every idle connection its size.
        const bool goesOn =
            co_await serveIncoming(stream, connection, gate, tasks, blocking, std::move(incoming), buffer);
        if (!goesOn)
            break;
    }
    co_return true;
}

void watchTime(std::shared_ptr<asio::steady_timer> timer, IdleAllowance allowance,
               std::weak_ptr<ClientConnection> connection, std::function<void()> closed) {
    timer->expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(allowance.watchEvery));
    auto& waiting = *timer;
    waiting.async_wait([timer = std::move(timer), allowance, connection = std::move(connection),
                        closed = std::move(closed)](std::error_code error) mutable {
        const auto watched = connection.lock();
        if (!watched)
            return;
        const IdleVerdict verdict = error || watched->isClosed()
                                        ? IdleVerdict::requestLate
                                        : judgeIdle(watched->elapsed(), watched->times(), allowance);
        switch (verdict) {
            case IdleVerdict::goesOn:
                watchTime(std::move(timer), allowance, std::move(connection), std::move(closed));
                return;
            case IdleVerdict::requestLate:
                break;
            case IdleVerdict::uploadTooSlow:
                core::log("an upload from " + watched->label() + " took too long to arrive: closed");
                break;
            case IdleVerdict::peerNotReading:
                core::log(watched->label() + " stopped reading its replies: closed");
                break;
        }
        watched->close();
        closed();
    });
}

}  // namespace lumvane::server
