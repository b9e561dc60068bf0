#include "server/StreamSource.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace lumvane::server {

StreamSource::StreamSource(std::size_t capacity, Policy policy)
    : capacity_(capacity == 0 ? 1 : capacity), policy_(policy) {}

StreamSource::Reader StreamSource::takeReader() {
    return std::exchange(reader_, Reader());
}

bool StreamSource::push(core::Bytes chunk) {
    Reader reader;
    bool taken = true;
    {
        std::scoped_lock lock(mutex_);
        if (ended_)
            return false;
        if (reader_.isPending()) {
            // Nothing waits when a reader does: the chunk goes straight to it.
            reader = takeReader();
        } else if (chunks_.size() < capacity_) {
            chunks_.push_back(std::move(chunk));
        } else if (policy_ == Policy::newestWins) {
            chunks_.back() = std::move(chunk);
        } else {
            ended_ = true;
            fellBehind_ = true;
            chunks_.clear();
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
        std::scoped_lock lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
        if (reader_.isPending()) {
            reader = takeReader();
        } else {
            chunks_.push_back(std::move(lastChunk));
        }
    }
    if (reader.isPending())
        reader.resume(std::move(lastChunk));
}

void StreamSource::close() {
    Reader reader;
    {
        std::scoped_lock lock(mutex_);
        ended_ = true;
        chunks_.clear();
        reader = takeReader();
    }
    reader.resume(std::nullopt);
}

bool StreamSource::hasEnded() const {
    std::scoped_lock lock(mutex_);
    return ended_;
}

bool StreamSource::fellBehind() const {
    std::scoped_lock lock(mutex_);
    return fellBehind_;
}

asio::awaitable<std::optional<core::Bytes>> StreamSource::next() {
    auto initiate = [this](auto handler) {
        Reader reader(std::move(handler), [](const Reader& cancelled) { cancelled.resume(std::nullopt); });
        std::optional<core::Bytes> now;
        {
            std::scoped_lock lock(mutex_);
            if (chunks_.empty() && !ended_) {
                reader_ = std::move(reader);
                return;
            }
            if (!chunks_.empty()) {
                now = std::move(chunks_.front());
                chunks_.pop_front();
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
