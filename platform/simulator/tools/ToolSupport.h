#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/simulator/ServiceConnection.h"

namespace lumvane::platform {

// What the command-line tools share: reaching the runtime service of the platform root they sit
// in, and asking it one request at a time. Errors are written to standard error once, here.

// Connects to the service, starting the one of the platform root that holds this program (found
// from the program's own path and `ownMacPath`, its path under the root). Nothing on failure.
std::unique_ptr<ServiceConnection> connectTool(std::string_view toolName, std::string_view ownMacPath);

// Sends `request` and gives the reply when it says "ok"; otherwise writes its error. Nothing then.
std::optional<nlohmann::json> askService(ServiceConnection& connection, std::string_view toolName,
                                         const nlohmann::json& request);

}  // namespace lumvane::platform
