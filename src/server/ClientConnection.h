#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "http/Replies.h"
#include "server/IdleAllowance.h"
#include "server/PageResources.h"
#include "server/RouteResult.h"
#include "texts/Texts.h"

namespace lumvane::server {

struct Routes;

// The server's side of one accepted TLS connection: the incoming queue (bytes from the receiver to
// the request loop, at most 64 chunks), the outgoing queue (whole replies, streams and streamed
// chunks for the one writer, at most 256 items) and the small state around them. Route handlers
// only read it (its address, language and policy) and answer with values that the request loop
// writes; uploads and upgraded sockets queue on it. Thread-safe: any task may queue a reply or
// close the connection; each field has its own short lock, never held across a call out.
class ClientConnection {
  public:
    // One item of the outgoing queue.
    struct Outgoing {
        enum class Kind {
            response,  // a whole reply; the writer goes on only when it keeps the connection alive
            chunk,     // a piece of an open-ended stream
            stream,    // a streamed reply: `head`, then what `source` gives until it ends
        };
        Kind kind = Kind::response;
        core::Bytes head;  // a chunk's bytes
        core::Bytes body;
        bool keepsAlive = true;
        bool closesAfter = false;  // a chunk after whose write, whatever its outcome, the connection closes
        std::shared_ptr<StreamSource> source;
        std::function<asio::awaitable<void>()> producer;  // a stream's, started once its head is written
        std::optional<std::uint64_t> length;              // a sized stream's length
    };

    using BodyProgress = server::BodyProgress;

    // The two ends of the TCP connection as the socket reported them at accept, addresses in the
    // text form describeAddress makes (an IPv4-mapped address as its IPv4 form). A plain value.
    struct SocketEnds {
        std::string localAddress;
        std::uint16_t localPort = 0;
        std::string peerAddress;
        std::uint16_t peerPort = 0;

        bool operator==(const SocketEnds&) const = default;
    };

    // The connection's two queues (ConnectionQueues.h).
    struct Queues;

    // `address` is the peer's address for admission checks and `label` its name in log lines ("?"
    // without an endpoint); `ends` are none when the socket could not tell them. `clock` is
    // borrowed and must outlive the connection. `resources` are the page's resources and the
    // policy every reply carries; `routes` what the later subsystems answer (none: nothing).
    // `queues` are made on the connection's strand by the server; a connection without them (one
    // made only to judge and answer requests) drops what is queued on it.
    ClientConnection(std::string address, std::string label, const core::Clock& clock,
                     std::optional<SocketEnds> ends = std::nullopt,
                     std::shared_ptr<const ServedResources> resources = ServedResources::none(),
                     std::shared_ptr<const Routes> routes = nullptr,
                     std::shared_ptr<Queues> queues = nullptr);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    const std::string& address() const { return address_; }
    const std::string& label() const { return label_; }
    const std::optional<SocketEnds>& ends() const { return ends_; }
    const ServedResources& resources() const { return *resources_; }
    const Routes& routes() const { return *routes_; }
    // The policy every reply head carries except the page's own.
    const std::string& policy() const { return resources_->policy; }
    // The time since the connection was made, on its clock.
    core::BootTime elapsed() const;

    // Closes once: the first caller ends the stream being written, then both queues, which winds
    // the whole connection down. Any number of calls from any task.
    void close();
    bool isClosed() const { return closed_.load(std::memory_order_acquire); }

    // Queues a whole reply; discarded without notice once the connection is closed. A connection
    // whose outgoing queue is full is closed instead (ConnectionQueues.h).
    void queue(Outgoing item);
    void queue(http::Reply reply);
    // Queues what a route task answered; a stream that cannot be queued is closed.
    void queue(Answer answer);
    // Queues a streamed piece unless the connection is ending; false when it was not queued. A
    // stream whose peer has fallen behind by the outgoing queue's bound is closed.
    bool queueChunk(core::Bytes bytes);
    // Ends a streaming connection after one last chunk (a close frame, the end of an event
    // stream): the connection closes once that chunk is written, whatever the outcome. Only the
    // first call queues its chunk.
    void finish(core::Bytes lastChunk);
    // Marks the reply as an open-ended stream: from now on a peer that stops sending closes the
    // connection at once (also now, when it already has).
    void startStreaming();
    // Starts streaming from `source`, which closing the connection then ends; false, with the
    // source closed, when the connection is already closed or closes at once. An open-ended stream
    // also marks the reply as one (startStreaming); a sized one is answered as a whole reply is.
    bool streamFrom(std::shared_ptr<StreamSource> source, bool isOpenEnded = true);
    // A sized stream has ended and the connection goes on: closing it no longer concerns the source.
    void endSizedStream();
    // Notes that the peer has finished sending; true when the connection streams (and must close).
    bool notePeerEnded();
    // Set once the peer has finished sending; it can be read after the connection has gone.
    std::shared_ptr<const std::atomic<bool>> peerEnded() const { return peerEnded_; }

    core::Language language() const;
    void setLanguage(core::Language language);

    // When the request loop began to wait for the next request; none while it is not waiting.
    void setWaitingSince(std::optional<core::BootTime> since);
    std::optional<core::BootTime> waitingSince() const;
    // When the writer last began a write that has not finished; none while it is not writing.
    void setWritingSince(std::optional<core::BootTime> since);
    // Everything the connection is waiting for, read at once, for the watcher.
    ConnectionTimes times() const;

    // Starts timing upload `upload` of `length` bytes from now.
    void beginUpload(std::uint64_t upload, std::int64_t length);
    // Notes that upload bytes arrived now.
    void noteUploadBytes();
    // Stops timing `upload`; does nothing when another upload is timed.
    void endUpload(std::uint64_t upload);
    std::optional<BodyProgress> bodyProgress() const;

    // The connection's two queues, for the tasks that move its bytes; none outside a server.
    Queues* queues() const { return queues_.get(); }

  private:
    enum class Sent { queued, full, closed };
    // Puts `item` on the outgoing queue without waiting; `item` is moved from only when queued.
    Sent send(Outgoing& item);
    // Closes a connection whose outgoing queue is full, with one log line.
    void fellBehind();

    const std::string address_;
    const std::string label_;
    const std::optional<SocketEnds> ends_;
    const std::shared_ptr<const ServedResources> resources_;
    const std::shared_ptr<const Routes> routes_;
    const core::Clock& clock_;
    const core::BootTime createdAt_;
    const std::shared_ptr<Queues> queues_;
    std::atomic<bool> closed_{false};

    std::mutex endingMutex_;
    // Guarded by endingMutex_.
    bool isEnding_ = false;
    std::shared_ptr<StreamSource> streaming_;

    mutable std::mutex timesMutex_;
    ConnectionTimes times_;  // Guarded by timesMutex_.

    std::mutex readingMutex_;
    // Guarded by readingMutex_.
    bool hasEnded_ = false;
    bool isStreaming_ = false;
    const std::shared_ptr<std::atomic<bool>> peerEnded_ = std::make_shared<std::atomic<bool>>(false);

    mutable std::mutex languageMutex_;
    core::Language language_ = core::Language::english;  // Guarded by languageMutex_.
};

// The peer's address as text: an IPv4-mapped IPv6 address as its IPv4 form, any "%" zone removed.
std::string describeAddress(std::string_view address);

}  // namespace lumvane::server
