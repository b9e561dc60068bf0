#include "server/StreamSource.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <utility>

#include "exec/ParkedHandler.h"

namespace lumvane::server {

using Reader = core::ParkedHandler<std::optional<core::Bytes>>;

struct StreamSource::State {
    State(std::size_t capacity, Policy policy) : capacity(capacity == 0 ? 1 : capacity), policy(policy) {}

    // The parked reader, taken out to be resumed outside the lock. Requires: `mutex` held.
    Reader takeReader() { return std::exchange(reader, Reader()); }

    const std::size_t capacity;
    const Policy policy;
    std::mutex mutex;
    // Guarded by mutex.
    std::deque<core::Bytes> chunks;
    bool ended = false;
    bool fellBehind = false;
    Reader reader;
};

StreamSource::StreamSource(std::size_t capacity, Policy policy)
    : state_(std::make_unique<State>(capacity, policy)) {}

StreamSource::~StreamSource() = default;

bool StreamSource::push(core::Bytes chunk) {
    Reader reader;
    bool taken = true;
    {
        std::scoped_lock lock(state_->mutex);
        if (state_->ended)
            return false;
        if (state_->reader.isPending()) {
            // Nothing waits when a reader does: the chunk goes straight to it.
            reader = state_->takeReader();
        } else if (state_->chunks.size() < state_->capacity) {
            state_->chunks.push_back(std::move(chunk));
        } else if (state_->policy == Policy::newestWins) {
            state_->chunks.back() = std::move(chunk);
        } else {
            state_->ended = true;
            state_->fellBehind = true;
            state_->chunks.clear();
            taken = false;
        }
    }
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
            state_->chunks.push_back(std::move(lastChunk));
        }
    }
    if (reader.isPending())
        reader.resume(std::move(lastChunk));
}

void StreamSource::close() {
    Reader reader;
    {
        std::scoped_lock lock(state_->mutex);
        state_->ended = true;
        state_->chunks.clear();
        reader = state_->takeReader();
    }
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
        {
            std::scoped_lock lock(state_->mutex);
            if (state_->chunks.empty() && !state_->ended) {
                state_->reader = std::move(reader);
                return;
            }
            if (!state_->chunks.empty()) {
                now = std::move(state_->chunks.front());
                state_->chunks.pop_front();
            }
        }
        reader.resume(std::move(now));
    };
    // g++ 12 mishandles co_await inside a co_return expression: await as a statement.
    auto chunk =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<core::Bytes>)>(
            std::move(initiate), asio::use_awaitable);
    co_return chunk;
}

}  // namespace lumvane::server
