#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/Base64.h"

namespace lumvane::server {

// The chunks of one open-ended streamed reply (an event stream, a long-lived feed), from whoever
// makes them, on any thread, to the one connection that pulls and writes them. Its bound is the
// stream's flow control: a bounded source whose reader falls behind by `capacity` chunks ends the
// stream, and a newest-wins source (frames) keeps only the newest chunk waiting, dropping the one
// it replaces. Ending is once: after finish() or close() nothing more is taken. Thread-safe; one
// reader at a time.
class StreamSource {
  public:
    enum class Policy {
        bounded,     // a push past the bound ends the stream
        newestWins,  // a push past the bound replaces the newest waiting chunk
    };

    static constexpr std::size_t kChunks = 64;

    explicit StreamSource(std::size_t capacity = kChunks, Policy policy = Policy::bounded);
    ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Told once whether a pushed chunk was written.
    using Sent = std::function<void(bool written)>;

    // Queues `chunk`; false once the stream has ended (its maker stops making), also when this
    // push overflowed a bounded source and so ended it. Once queued, `sent` (optional) is called
    // once, on any thread and outside the source's lock: with true when the reader comes back for
    // more after taking the chunk (it was written), with false when the chunk is dropped unread
    // (replaced, overflowed, closed) or the stream is closed while it is being written.
    bool push(core::Bytes chunk, Sent sent = {});
    // Ends the stream after `lastChunk` (the end of an event stream, a close frame), which is
    // taken even at the bound. Only the first call counts.
    void finish(core::Bytes lastChunk);
    // Ends the stream at once; what waits unread is dropped. Any number of calls.
    void close();

    bool hasEnded() const;
    // Whether the stream ended because its reader fell behind the bound.
    bool fellBehind() const;

    // The next chunk; none once the stream has ended and every chunk before its end was taken.
    // A cancelled wait ends with none too.
    asio::awaitable<std::optional<core::Bytes>> next();

  private:
    // The chunks, the flags and the parked reader, behind one lock.
    struct State;
    const std::unique_ptr<State> state_;
};

// A streamed reply: its head, then the chunks the connection pulls from `source` until the source
// ends. An open-ended stream ends its connection with it. A sized one, whose head gives its length
// (Content-Length), keeps the connection when the source gave exactly that many bytes before it
// ended, and closes it otherwise. A plain value.
struct ReplyStream {
    core::Bytes head;
    std::shared_ptr<StreamSource> source;
    // Makes the task that feeds `source`, if any. The connection starts it once the head has been
    // written, among the server's route tasks: stopping the server cancels it and joining waits
    // for it. A head that cannot be written starts nothing. The task must end once the source
    // has ended.
    std::function<asio::awaitable<void>()> producer;
    // The length the head gives; none for an open-ended stream.
    std::optional<std::uint64_t> length = std::nullopt;
};

}  // namespace lumvane::server
