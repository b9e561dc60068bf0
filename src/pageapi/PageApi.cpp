#include "pageapi/PageApi.h"

#include "certificates/MachineNames.h"
#include "pageapi/CertificatePage.h"
#include "pageapi/PublicFiles.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::pageapi {

std::shared_ptr<server::RouteHandlers> routeHandlers(std::shared_ptr<PageGate> gate,
                                                     std::shared_ptr<const AgentRoutes> routes) {
    using Connection = server::ClientConnection;
    auto handlers = std::make_shared<server::RouteHandlers>();
    handlers->manifest = [](const http::RequestHead&, const core::Bytes&,
                            const Connection& connection) -> server::RouteResult {
        return manifestReply(connection);
    };
    handlers->certificatePage = [gate](const http::RequestHead&, const core::Bytes&,
                                       const Connection& connection) -> server::RouteResult {
        return certificate_page::reply(gate->services().served(), connection);
    };
    handlers->certificateToTrust = [gate]() -> std::optional<core::Bytes> {
        const auto served = gate->services().served();
        if (!served)
            return std::nullopt;
        return served->certificateToTrust().der();
    };
    handlers->signIn = [gate](const http::RequestHead& head, const core::Bytes& body,
                              const Connection& connection) -> server::RouteResult {
        return gate->signIn(body, Visitor::make(head, connection.address()), connection);
    };
    handlers->agentSignIn = [routes](const http::RequestHead& head, const core::Bytes& body,
                                     const Connection& connection) -> server::RouteResult {
        return routes->signIn(body, Visitor::make(head, connection.address()), connection);
    };
    handlers->agentShareLink = [routes](const http::RequestHead& head, const core::Bytes&,
                                        const Connection& connection) -> server::RouteResult {
        return routes->shareLink(Visitor::make(head, connection.address()), connection);
    };
    return handlers;
}

AgentRoutes::Services standardAgentServices(PageGate& gate, std::uint16_t port,
                                            const platform::Defaults& defaults) {
    return AgentRoutes::Services{
        .gate = gate,
        .port = port,
        .addresses = platform::NetworkAddress::current,
        .localHostName = [] { return certificates::machineNames().macName; },
        .usesLocalIP = [&defaults] { return defaults.boolean("usesLocalIP").value_or(false); },
    };
}

}  // namespace lumvane::pageapi
