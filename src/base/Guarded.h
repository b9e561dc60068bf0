#pragma once

#include <mutex>
#include <utility>

namespace lumvane::core {

// A value with its own mutex, reachable only while the mutex is held: `with(work)` runs
// `work(T&)` under the lock and gives a copy of what it gives (a reference is copied before the
// lock goes), so no code can read or write the value unlocked. Thread-safe. `work` runs with the lock held:
// it must not block, call out (a callback, a log write, I/O) or take another lock unless the owner's lock
// order allows it, and it must not call `with` of the same Guarded (the mutex is not recursive).
template <typename T>
class Guarded {
  public:
    // Makes the value from `arguments`, as T's own constructor would.
    template <typename... Arguments>
    explicit Guarded(Arguments&&... arguments) : value_(std::forward<Arguments>(arguments)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    template <typename Work>
    auto with(Work&& work) {
        std::scoped_lock lock(mutex_);
        return std::forward<Work>(work)(value_);
    }

  private:
    std::mutex mutex_;
    T value_;  // Guarded by mutex_.
};

}  // namespace lumvane::core
