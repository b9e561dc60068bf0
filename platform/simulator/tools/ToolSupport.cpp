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

std::optional<nlohmann::json> askService(ServiceConnection& connection, std::string_view toolName,
                                         const nlohmann::json& request) {
    const auto reply = connection.request(request.dump());
    if (!reply) {
        std::cerr << toolName << ": the simulator runtime service closed the connection\n";
        return std::nullopt;
    }
    nlohmann::json json = nlohmann::json::parse(*reply, nullptr, false);
    if (!json.is_object() || !json.value("ok", false)) {
        const std::string error =
            json.is_object() ? json.value("error", std::string("unknown error")) : *reply;
        std::cerr << "An error was encountered processing the command: " << error << "\n";
        return std::nullopt;
    }
    return json;
}

}  // namespace lumvane::platform
