#pragma once

#include <memory>
#include <string>

#include "platform/notifications/NotificationService.h"

namespace lumvane::platform {

// The notification service of the desktop, "org.freedesktop.Notifications" on the session bus,
// reached over GDBus on a thread of its own that runs a GLib main loop. It connects on first use
// and again after the bus connection is lost. Signals are taken only from the bus peer that
// answered the Notify call of that notification, so another program on the bus cannot answer in
// the user's place. Thread-safe.
class DBusNotificationService final : public NotificationService {
  public:
    // `busAddress`: a D-Bus address; empty for the user's session bus.
    explicit DBusNotificationService(std::string busAddress = {});
    // Stops the thread; calls still waiting for an answer end with an error.
    ~DBusNotificationService() override;
    DBusNotificationService(const DBusNotificationService&) = delete;
    DBusNotificationService& operator=(const DBusNotificationService&) = delete;

    void capabilities(CapabilitiesDone done) override;
    void notify(DesktopNotification notification, NotifyDone done) override;
    void close(std::uint32_t id) override;
    void setSignals(Signals signals) override;

  private:
    struct Loop;
    // Shared with the thread, which may outlive this object when the last owner lets go of the
    // service on that very thread.
    std::shared_ptr<Loop> loop_;
};

}  // namespace lumvane::platform
