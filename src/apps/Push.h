#pragma once

#include <optional>
#include <string>

#include "apps/AppRoutes.h"
#include "base/Base64.h"
#include "base/Result.h"

namespace lumvane::apps {

// The largest notification payload sent, once written.
inline constexpr std::size_t kLargestPushPayload = 4096;

// The payload to push for a "POST /api/push" body: its "payload" object unchanged when that holds
// an "aps" object, else an alert of its trimmed "title" and "body" with the default sound;
// compact JSON of at most 4096 bytes. None for a body that gives neither.
std::optional<std::string> makePushPayload(const core::Bytes& body);

// Why a push was not delivered.
struct PushError {
    enum class Reason {
        noOpenApp,      // no app is open
        notAuthorized,  // the app may not notify
        refused,        // the simulator tool refused the payload
    };
    Reason reason = Reason::refused;
    std::string app;  // the open app's name, for notAuthorized and refused
};

// Sends `payload` to the open app of `simulator` through the simulator tool and logs the outcome.
asio::awaitable<core::Status<PushError>> push(std::shared_ptr<const AppRouteServices> services,
                                              simulators::Simulator simulator, std::string payload);

}  // namespace lumvane::apps
