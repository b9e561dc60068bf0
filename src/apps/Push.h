#pragma once

#include <optional>
#include <string>

#include "apps/AppRoutes.h"
#include "base/Base64.h"

namespace lumvane::apps {

// The largest notification payload sent, once written.
inline constexpr std::size_t kLargestPushPayload = 4096;

// The payload to push for a "POST /api/push" body: its "payload" object unchanged when that holds
// an "aps" object, else an alert of its trimmed "title" and "body" with the default sound;
// compact JSON of at most 4096 bytes. None for a body that gives neither.
std::optional<std::string> makePushPayload(const core::Bytes& body);

// "POST /api/push": sends the payload to the holder's open app through the simulator tool and
// answers {"outcome": "done"}, 400 for a body without a payload, 409 when the app may not
// notify or the tool refuses it.
server::RouteResult servePush(const std::shared_ptr<const AppRouteServices>& services,
                              const server::PageRequest& request, const server::ClientConnection& connection);

}  // namespace lumvane::apps
