#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace lumvane::platform {

// A button of a desktop notification; the key "default" stands for a click on the notification
// itself, which servers show as no button.
struct NotificationAction {
    std::string key;
    std::string label;

    bool operator==(const NotificationAction&) const = default;
};

// How insistently a notification shows.
enum class NotificationUrgency : std::uint8_t {
    low = 0,       // into the list without interrupting
    normal = 1,    // the usual banner
    critical = 2,  // stays until answered
};

// One desktop notification as the notification service takes it. A plain value.
struct DesktopNotification {
    std::string appName;
    std::uint32_t replacesId = 0;  // the service's id of the notification it replaces; 0 for none
    std::string summary;
    std::string body;
    std::vector<NotificationAction> actions;
    NotificationUrgency urgency = NotificationUrgency::normal;
    bool suppressSound = false;
};

// Why a notification went away.
enum class NotificationCloseReason : std::uint32_t {
    expired = 1,       // its time ran out
    dismissed = 2,     // the user closed it
    closedByCall = 3,  // the application withdrew it
    undefined = 4,     // the service did not say
};

// The desktop's notification service. Thread-safe; no call blocks. Results and signals arrive on
// the service's own thread, so handlers must not block it and must not destroy the service.
class NotificationService {
  public:
    // Error texts are the service's own descriptions, for the log.
    using CapabilitiesDone = std::function<void(core::Result<std::vector<std::string>, std::string>)>;
    using NotifyDone = std::function<void(core::Result<std::uint32_t, std::string>)>;
    // What the user did with a notification this process posted; only the service that posted it
    // is heard.
    struct Signals {
        std::function<void(std::uint32_t id, const std::string& actionKey)> actionInvoked;
        std::function<void(std::uint32_t id, NotificationCloseReason reason)> closed;
    };

    virtual ~NotificationService() = default;

    // The capabilities of the running service; an error when no service answers.
    virtual void capabilities(CapabilitiesDone done) = 0;
    // Shows (or replaces) a notification; gives its id.
    virtual void notify(DesktopNotification notification, NotifyDone done) = 0;
    // Withdraws a notification; nothing is reported.
    virtual void close(std::uint32_t id) = 0;
    // Replaces the handlers of the user's answers.
    virtual void setSignals(Signals signals) = 0;
};

}  // namespace lumvane::platform
