/*
 * An entry in the map is the lock itself, and its latch is what waiting takers sleep on. Release
 * erases the entry and opens that latch; the woken takers loop and try to insert again, and those
 * that lose sleep on the winner's new latch.
 */
#include "input/PasteboardLocks.h"

#include "exec/AsyncLatch.h"

namespace lumvane::input {

PasteboardLocks::Held::Held(std::shared_ptr<PasteboardLocks> locks, std::string udid)
    : locks_(std::move(locks)), udid_(std::move(udid)) {}

PasteboardLocks::Held::Held(Held&& other) noexcept
    : locks_(std::move(other.locks_)), udid_(std::move(other.udid_)) {}

PasteboardLocks::Held::~Held() {
    // Null after a move, so a lock that was handed on is released once, by its last owner.
    if (locks_)
        locks_->release(udid_);
}

std::shared_ptr<PasteboardLocks> PasteboardLocks::make() {
    std::shared_ptr<PasteboardLocks> locks(new PasteboardLocks);
    locks->self_ = locks;
    return locks;
}

std::optional<PasteboardLocks::Held> PasteboardLocks::tryTake(const std::string& udid) {
    std::scoped_lock lock(mutex_);
    if (!held_.emplace(udid, Lock{std::make_shared<core::AsyncLatch>()}).second)
        return std::nullopt;
    return Held(self_.lock(), udid);
}

asio::awaitable<PasteboardLocks::Held> PasteboardLocks::take(std::string udid) {
    for (;;) {
        std::shared_ptr<core::AsyncLatch> released;
        {
            std::scoped_lock lock(mutex_);
            const auto [entry, isNew] = held_.emplace(udid, Lock{std::make_shared<core::AsyncLatch>()});
            if (isNew)
                co_return Held(self_.lock(), udid);
            released = entry->second.released;
        }
        co_await released->wait();
    }
}

void PasteboardLocks::release(const std::string& udid) {
    std::shared_ptr<core::AsyncLatch> released;
    {
        std::scoped_lock lock(mutex_);
        const auto entry = held_.find(udid);
        if (entry == held_.end())
            return;
        released = entry->second.released;
        held_.erase(entry);
    }
    // Opened after the erase, so a woken taker no longer meets the old entry, and outside the
    // mutex, which that taker needs next.
    released->open();
}

}  // namespace lumvane::input
