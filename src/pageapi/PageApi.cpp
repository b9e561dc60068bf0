/*
 * Ties each method and path to the access its visitors need and to the handler that answers, and
 * wires the agent routes to the machine's settings. The handlers capture shared pointers, so the
 * gate and the agent routes live as long as the route table does. Sign-in and link handlers first
 * build a Visitor from the request head and the peer address, then leave the judgement to the gate
 * or the agent routes.
 */
#include "pageapi/PageApi.h"

#include "certificates/MachineNames.h"
#include "pageapi/CertificatePage.h"
#include "pageapi/PublicFiles.h"
#include "platform/defaults/Defaults.h"
#include "server/ClientConnection.h"

namespace lumvane::pageapi {

std::vector<server::RouteSpec> openRoutes(std::shared_ptr<PageGate> gate,
                                          std::shared_ptr<const AgentRoutes> routes) {
    using Connection = server::ClientConnection;
    using Result = server::RouteResult;
    using enum server::RouteAccess;
    // The DER certificate a visitor installs; 503 "server_msg_certificate_not_ready" while nothing
    // is served.
    auto certificateDownload = [gate](const http::RequestHead&, const core::Bytes&,
                                      const Connection& connection) -> Result {
        // Asked once and kept, so the test and the reply see the same certificate even if another
        // is put in service in between.
        const auto served = gate->services().served();
        if (!served) {
            return server::refusalFor(
                connection, http::RefusalReply{http::HTTPStatus::serviceUnavailable,
                                               http::WebText::key("server_msg_certificate_not_ready"),
                                               {}});
        }
        return http::certificateDownloadReply(served->certificateToTrust().der(), connection.policy());
    };
    // The access decides how much the gate asks before a handler runs. A GET with `anyone` passes
    // on Host and route alone, a POST also needs the same origin, and `agentOnLoopback` further
    // needs a loopback peer owned by this user.
    return {
        {.method = "GET",
         .path = "/manifest.webmanifest",
         .access = anyone,
         .handler = server::OpenHandler(
             [](const http::RequestHead&, const core::Bytes&, const Connection& connection) -> Result {
                 return manifestReply(connection);
             })},
        {.method = "GET",
         .path = "/certificate",
         .access = anyone,
         .handler = server::OpenHandler(
             [gate](const http::RequestHead&, const core::Bytes&, const Connection& connection) -> Result {
                 return certificate_page::reply(gate->services().served(), connection);
             })},
        {.method = "GET",
         .path = "/certificate/download",
         .access = anyone,
         .handler = server::OpenHandler(std::move(certificateDownload))},
        {.method = "POST",
         .path = "/auth",
         .access = anyone,
         .handler = server::OpenHandler([gate](const http::RequestHead& head, const core::Bytes& body,
                                               const Connection& connection) -> Result {
             // An open handler receives no admission, so the visitor is built again here from the
             // same head and address.
             return gate->signIn(body, Visitor::make(head, connection.address()), connection);
         })},
        {.method = "POST",
         .path = "/api/agent",
         .access = agentOnLoopback,
         .quiet = true,
         .handler = server::OpenHandler([routes](const http::RequestHead& head, const core::Bytes& body,
                                                 const Connection& connection) -> Result {
             return routes->signIn(body, Visitor::make(head, connection.address()), connection);
         })},
        {.method = "POST",
         .path = "/api/agent/link",
         .access = agentOnLoopback,
         .handler = server::OpenHandler([routes](const http::RequestHead& head, const core::Bytes&,
                                                 const Connection& connection) -> Result {
             return routes->shareLink(Visitor::make(head, connection.address()), connection);
         })},
    };
}

AgentRoutes::Services standardAgentServices(PageGate& gate, std::uint16_t port,
                                            const platform::Defaults& defaults) {
    // The two lambdas look up the name and the setting at each call, so a change shows in the next
    // link without new services. A setting that was never stored counts as false.
    return AgentRoutes::Services{
        .gate = gate,
        .port = port,
        .addresses = platform::NetworkAddress::current,
        .localHostName = [] { return certificates::machineNames().macName; },
        .usesLocalIP = [&defaults] { return defaults.boolean("usesLocalIP").value_or(false); },
    };
}

}  // namespace lumvane::pageapi
