/*
 * Connects a command-line tool to the service program under its own platform root and words its
 * errors on standard error; a null connection or a failed call has been reported by then, so
 * callers need only exit.
 */
#include "platform/simulator/tools/ToolSupport.h"

#include <iostream>

#include "platform/simulator/SimulatorLayout.h"

namespace lumvane::platform {

std::unique_ptr<ServiceConnection> connectTool(std::string_view toolName, std::string_view ownMacPath) {
    const std::string root = rootOfProgram(ownProgramPath(), ownMacPath);
    const std::string program = root.empty() ? std::string() : root + std::string(kServiceProgram);
    auto connection = ServiceConnection::connect(program);
    if (!connection) {
        std::cerr << toolName << ": " << connection.error() << "\n";
        return nullptr;
    }
    return std::move(connection).value();
}

int reportUsage(std::string_view toolName, std::string_view line) {
    std::cerr << "usage: " << toolName << " " << line << "\n";
    return kUsageStatus;
}

void reportFailure(std::string_view toolName, const protocol::CallFailure& failure) {
    // A refusal is printed in a fixed wording without the tool's name; other errors carry the name
    // as prefix.
    if (failure.error == protocol::CallError::Refused) {
        std::cerr << "An error was encountered processing the command: " << failure.message << "\n";
    } else {
        std::cerr << toolName << ": " << failure.message << "\n";
    }
}

}  // namespace lumvane::platform
