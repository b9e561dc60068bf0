#pragma once

#include <mutex>
#include <vector>

#include "platform/notifications/NotificationService.h"

namespace lumvane::testing {

// A notification service in memory: it answers at once on the caller's thread, keeps what it was
// given and gives ids from 1. Thread-safe.
class FakeNotificationService final : public platform::NotificationService {
  public:
    void capabilities(CapabilitiesDone done) override { done(std::vector<std::string>{"actions", "body"}); }
    void notify(platform::DesktopNotification notification, NotifyDone done) override {
        std::uint32_t id = 0;
        {
            std::scoped_lock lock(mutex_);
            posted_.push_back(std::move(notification));
            id = static_cast<std::uint32_t>(posted_.size());
        }
        done(id);
    }
    void close(std::uint32_t) override {}
    void setSignals(Signals) override {}

    std::vector<platform::DesktopNotification> posted() const {
        std::scoped_lock lock(mutex_);
        return posted_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<platform::DesktopNotification> posted_;  // Guarded by mutex_.
};

}  // namespace lumvane::testing
