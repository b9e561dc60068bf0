#include "server/StreamSource.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "exec/ParkedHandler.h"

namespace lumvane::server {

using Reader = core::ParkedHandler<std::optional<core::Bytes>>;
using Reports = std::vector<std::pair<StreamSource::Sent, bool>>;

namespace {

// One queued chunk and who hears whether it was written.
struct Item {
    core::Bytes bytes;
    StreamSource::Sent sent;
};

void report(Reports& reports, StreamSource::Sent& sent, bool written) {
    if (sent)
        reports.emplace_back(std::exchange(sent, {}), written);
}

// Runs the reports taken out under the lock.
void deliver(Reports& reports) {
    for (auto& [sent, written] : reports)
        sent(written);
}

}  // namespace

struct StreamSource::State {
    State(std::size_t capacity, Policy policy) : capacity(capacity == 0 ? 1 : capacity), policy(policy) {}

    // The parked reader, taken out to be resumed outside the lock. Requires: `mutex` held.
    Reader takeReader() { return std::exchange(reader, Reader()); }
    // Every chunk waiting unread is dropped, and so is the one being written. Requires: `mutex`.
    void dropAll(Reports& reports) {
        for (auto& item : chunks)
            report(reports, item.sent, false);
        chunks.clear();
        report(reports, writing, false);
    }

    const std::size_t capacity;
    const Policy policy;
    std::mutex mutex;
    // Guarded by mutex.
    std::deque<Item> chunks;
    StreamSource::Sent writing;  // of the chunk the reader took last
    bool ended = false;
    bool fellBehind = false;
    Reader reader;
};

StreamSource::StreamSource(std::size_t capacity, Policy policy)
    : state_(std::make_unique<State>(capacity, policy)) {}

StreamSource::~StreamSource() {
    Reports reports;
    state_->dropAll(reports);
    deliver(reports);
}

bool StreamSource::push(core::Bytes chunk, Sent sent) {
    Reader reader;
    Reports reports;
    bool taken = true;
    {
        std::scoped_lock lock(state_->mutex);
        if (state_->ended)
            return false;
        if (state_->reader.isPending()) {
            // Nothing waits when a reader does: the chunk goes straight to it.
            reader = state_->takeReader();
            state_->writing = std::move(sent);
        } else if (state_->chunks.size() < state_->capacity) {
            state_->chunks.push_back(Item{std::move(chunk), std::move(sent)});
        } else if (state_->policy == Policy::newestWins) {
            report(reports, state_->chunks.back().sent, false);
            state_->chunks.back() = Item{std::move(chunk), std::move(sent)};
        } else {
            state_->ended = true;
            state_->fellBehind = true;
            state_->dropAll(reports);
            taken = false;
        }
    }
    deliver(reports);
    if (reader.isPending())
        reader.resume(std::move(chunk));
    return taken;
}

void StreamSource::finish(core::Bytes lastChunk) {
    Reader reader;
    {
        std::scoped_lock lock(state_->mutex);
        if (state_->ended)
            return;
        state_->ended = true;
        if (state_->reader.isPending()) {
            reader = state_->takeReader();
        } else {
            state_->chunks.push_back(Item{std::move(lastChunk), {}});
        }
    }
    if (reader.isPending())
        reader.resume(std::move(lastChunk));
}

void StreamSource::close() {
    Reader reader;
    Reports reports;
    {
        std::scoped_lock lock(state_->mutex);
        state_->ended = true;
        state_->dropAll(reports);
        reader = state_->takeReader();
    }
    deliver(reports);
    reader.resume(std::nullopt);
}

bool StreamSource::hasEnded() const {
    std::scoped_lock lock(state_->mutex);
    return state_->ended;
}

bool StreamSource::fellBehind() const {
    std::scoped_lock lock(state_->mutex);
    return state_->fellBehind;
}

asio::awaitable<std::optional<core::Bytes>> StreamSource::next() {
    auto initiate = [this](auto handler) {
        Reader reader(std::move(handler), [](const Reader& cancelled) { cancelled.resume(std::nullopt); });
        std::optional<core::Bytes> now;
        Reports reports;
        {
            std::scoped_lock lock(state_->mutex);
            // Back for more: the chunk taken last has been written.
            report(reports, state_->writing, true);
            if (state_->chunks.empty() && !state_->ended) {
                state_->reader = std::move(reader);
            } else if (!state_->chunks.empty()) {
                now = std::move(state_->chunks.front().bytes);
                state_->writing = std::move(state_->chunks.front().sent);
                state_->chunks.pop_front();
            }
        }
        deliver(reports);
        if (reader.isPending())
            reader.resume(std::move(now));
    };
    // g++ 12 mishandles co_await inside a co_return expression: await as a statement.
    auto chunk =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<core::Bytes>)>(
            std::move(initiate), asio::use_awaitable);
    co_return chunk;
}

}  // namespace lumvane::server
