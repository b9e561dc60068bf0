#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"

namespace lumvane::platform {

// What the command-line tools share: reaching the runtime service of the platform root they sit
// in, and asking it one request at a time. Errors are written to standard error once, here.

// How long a tool waits for one answer; booting a device is the slowest.
inline constexpr std::chrono::seconds kToolAnswerLimit{60};

// Connects to the service, starting the one of the platform root that holds this program (found
// from the program's own path and `ownMacPath`, its path under the root). Nothing on failure.
std::unique_ptr<ServiceConnection> connectTool(std::string_view toolName, std::string_view ownMacPath);

// The exit status of a wrong command line.
inline constexpr int kUsageStatus = 64;

// Writes "usage: <tool> <line>" and gives kUsageStatus.
int reportUsage(std::string_view toolName, std::string_view line);

// Writes why a call failed.
void reportFailure(std::string_view toolName, const protocol::CallFailure& failure);

// Asks the service and gives its reply; otherwise writes the error. Nothing then.
template <typename Operation>
std::optional<typename Operation::Reply> ask(ServiceConnection& connection, std::string_view toolName,
                                             const typename Operation::Request& request) {
    auto reply = protocol::call<Operation>(connection, request, kToolAnswerLimit);
    if (!reply) {
        reportFailure(toolName, reply.error());
        return std::nullopt;
    }
    return std::move(reply).value();
}

}  // namespace lumvane::platform
