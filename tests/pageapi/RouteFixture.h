#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pageapi/GateFixture.h"
#include "pageapi/PageApi.h"
#include "server/ClientConnection.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "support/HttpsReply.h"
#include "support/RouteRows.h"

namespace lumvane::pageapi::testing {

// A reply as the peer reads it.
using ReadReply = lumvane::testing::HttpsReply;

// A whole reply value as the peer would read it.
inline ReadReply readReplyOf(const http::Reply& reply) {
    ReadReply read{0, std::string(reply.head.begin(), reply.head.end() - 4),
                   std::string(reply.body.begin(), reply.body.end())};
    read.status = std::stoi(read.head.substr(9, 3));
    return read;
}

// The gate and this subsystem's routes as the page server is given them, links naming kPort and
// the machine "mymac.local" at 192.168.1.5, and a few admitted routes of each access, answered
// 200 {"admitted": the access's name}. send() answers a request as the server's request loop would, without a
// socket.
class RouteFixture : public GateFixture {
  protected:
    static constexpr std::uint16_t kPort = 47380;

    void SetUp() override {
        GateFixture::SetUp();
        auto agents = std::make_shared<AgentRoutes>(AgentRoutes::Services{
            .gate = *gate,
            .port = kPort,
            .addresses =
                [] {
                    return std::vector<platform::NetworkAddress>{{"eth0", "192.168.1.5"}};
                },
            .localHostName = [] { return std::optional<std::string>("mymac.local"); },
            .usesLocalIP = [] { return false; },
        });
        const auto admitted = [](const server::PageRequest& request,
                                 const server::ClientConnection& connection) {
            const auto& admission = static_cast<const GateAdmission&>(*request.admission);
            return server::RouteResult(server::jsonFor(
                connection, nlohmann::json{{"admitted", admission.admitted.access.name}}.dump()));
        };
        using enum server::RouteAccess;
        auto rows = openRoutes(gate, agents);
        server::addRoutes(rows,
                          {
                              lumvane::testing::pageRoute("GET", "/api/status", admitted, signedIn, true),
                              lumvane::testing::pageRoute("GET", "/api/presence", admitted, signedIn),
                              lumvane::testing::pageRoute("POST", "/api/leave", admitted, signedIn),
                              lumvane::testing::pageRoute("GET", "/api/text", admitted, control),
                              lumvane::testing::pageRoute("GET", "/api/app/container", admitted, local),
                          });
        routes = server::Routes(std::move(rows));
    }

    // Answers `method path` with the header lines (each ending in CR LF) and the body, sent by a
    // peer of this user on loopback; status 0 for an answer that is not a whole reply.
    ReadReply send(const std::string& method, const std::string& path, const std::string& lines,
                   const std::string& body = "") {
        ownUsersPeer = [](const SocketEnds&) { return true; };
        auto connection = std::make_shared<server::ClientConnection>(
            "127.0.0.1", "127.0.0.1:50000", clock, SocketEnds{"127.0.0.1", kPort, "127.0.0.1", 50'000},
            server::ServedResources::none(), std::make_shared<const server::Routes>(routes));
        const auto result = server::handleRequest(
            http::RequestHead::parse(method + " " + path + " HTTP/1.1\r\n" + lines + "\r\n"),
            core::Bytes(body.begin(), body.end()), connection, *gate);
        const auto* reply = std::get_if<http::Reply>(&result);
        return reply ? readReplyOf(*reply) : ReadReply{};
    }

    static std::string hostLine() { return "Host: localhost:" + std::to_string(kPort) + "\r\n"; }
    static std::string cookieLine(const std::string& cookie) {
        return "Cookie: lumvane_signin=" + cookie + "\r\n";
    }
    // The sign-in secret of a reply's cookie.
    static std::string secretOf(const ReadReply& reply) {
        const std::string cookie = reply.header("Set-Cookie").value_or("");
        return cookie.substr(15, cookie.find(';') - 15);
    }

    server::Routes routes;
};

}  // namespace lumvane::pageapi::testing
