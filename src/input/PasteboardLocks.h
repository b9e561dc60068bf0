#pragma once

#include <asio/awaitable.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumvane::core {
class AsyncLatch;
}

namespace lumvane::input {

// One lock per simulator over its general pasteboard, shared by typing's paste runs and the paste
// route, so that neither puts its text or restores the old one between the other's put and its
// tap on Paste. The route waits for the lock without blocking a thread; typing, which runs on the
// simulator's input actor, only tries it: the route holds the lock across touches that queue on
// that same actor, so an actor waiting for it would wait for itself. Thread-safe.
class PasteboardLocks {
  public:
    // A held lock; moving it hands the lock on, destroying it releases the lock.
    class Held {
      public:
        Held(Held&& other) noexcept;
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        ~Held();

      private:
        friend class PasteboardLocks;
        Held(std::shared_ptr<PasteboardLocks> locks, std::string udid);
        std::shared_ptr<PasteboardLocks> locks_;
        std::string udid_;
    };

    static std::shared_ptr<PasteboardLocks> make();

    // The lock of `udid` when it is free now; none while it is held.
    std::optional<Held> tryTake(const std::string& udid);
    // Waits until the lock of `udid` is free and takes it; locks are handed out in no set order.
    asio::awaitable<Held> take(std::string udid);

  private:
    PasteboardLocks() = default;
    void release(const std::string& udid);

    struct Lock {
        std::shared_ptr<core::AsyncLatch> released;  // opened when the present holder releases
    };

    std::weak_ptr<PasteboardLocks> self_;
    std::mutex mutex_;
    std::map<std::string, Lock> held_;  // Guarded by mutex_: the simulators whose lock is held.
};

}  // namespace lumvane::input
