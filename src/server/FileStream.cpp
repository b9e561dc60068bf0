/*
 * Streams an open file as a reply body. fileReplyStream pairs a queue with a producer; produce
 * reads the file piece by piece on the blocking pool and pushes each piece into that queue. Every
 * push carries a callback that records whether the piece was written and opens its latch, and
 * produce waits on the oldest latch before it reads further ahead.
 */
#include "server/FileStream.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "exec/AsyncLatch.h"
#include "exec/Background.h"

namespace lumvane::server {
namespace {

constexpr std::size_t kPiece = 262'144;
// Pieces read but not yet written.
constexpr std::size_t kAhead = 4;

// Told whether one piece was written.
struct PieceSent {
    core::AsyncLatch done;
    std::atomic<bool> written{false};
};

// Up to `size` bytes of `file` from `offset`; none when the file cannot be read or has ended.
std::optional<core::Bytes> readPiece(int file, std::uint64_t offset, std::size_t size) {
    core::Bytes piece(size);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t count =
            ::pread(file, piece.data() + filled, size - filled, static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        // An error after some bytes still yields those bytes; only a call that gets nothing at all
        // returns none.
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled == 0)
        return std::nullopt;
    piece.resize(filled);
    return piece;
}

asio::awaitable<void> produce(std::shared_ptr<StreamSource> source, std::shared_ptr<core::UniqueFd> file,
                              std::uint64_t length, core::BlockingPool& blocking) {
    std::deque<std::shared_ptr<PieceSent>> pending;
    for (std::uint64_t offset = 0; offset < length;) {
        // The last piece is cut to fit: a length of 600,000 gives 262,144, 262,144 and 75,712.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - offset));
        // Sharing the descriptor keeps it open while a read runs on the pool, even if this
        // coroutine is gone.
        auto read = [file, offset, size] { return readPiece(file->get(), offset, size); };
        auto piece = co_await core::inBackground(blocking, std::move(read));
        // What was read goes out; the connection, short of the length it was told, then closes.
        if (!piece)
            break;
        offset += piece->size();
        auto sent = std::make_shared<PieceSent>();
        const bool queued = source->push(std::move(*piece), [sent](bool written) {
            // Stored before the latch opens, so the woken coroutine reads the final value.
            sent->written = written;
            sent->done.open();
        });
        if (!queued)
            co_return;
        pending.push_back(std::move(sent));
        if (pending.size() < kAhead)
            continue;
        // With four pieces outstanding, up to 1 MiB, no fifth is read until the oldest is settled.
        co_await pending.front()->done.wait();
        if (!pending.front()->written)
            co_return;
        pending.pop_front();
    }
    source->finish({});
}

}  // namespace

ReplyStream fileReplyStream(core::Bytes head, core::UniqueFd file, std::uint64_t length,
                            core::BlockingPool& blocking) {
    auto source = std::make_shared<StreamSource>(kAhead + 1);
    auto shared = std::make_shared<core::UniqueFd>(std::move(file));
    auto producer = [source, shared, length, &blocking]() {
        return produce(source, shared, length, blocking);
    };
    return ReplyStream{std::move(head), source, std::move(producer), length};
}

}  // namespace lumvane::server
