#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace lumvane::core {

// A replaceable service that a later subsystem installs at start-up (a driver, a reader, a
// handler). The lock is held only to copy the service in or out, so a caller never calls the
// service under it. Thread-safe. Empty until something is installed.
template <typename T>
class Installed {
  public:
    void install(std::shared_ptr<T> service) {
        std::scoped_lock lock(mutex_);
        service_.swap(service);
        // The old service is released outside the lock, when `service` goes out of scope.
    }

    std::shared_ptr<T> get() const {
        std::scoped_lock lock(mutex_);
        return service_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> service_;  // Guarded by mutex_.
};

}  // namespace lumvane::core
