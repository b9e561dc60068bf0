#pragma once

#include <atomic>
#include <memory>

#include "server/ClientConnection.h"
#include "server/RequestGate.h"
#include "server/Routes.h"

namespace lumvane::testing {

// A gate that admits every route of the connection's router needing an access, answers open and agent routes
// as such, refuses the rest with 404, and ends the session on re-checks once told to. Thread-safe.
class TestGate : public server::RequestGate {
  public:
    struct TestAdmission : server::Admission {};

    server::GateDecision decide(const http::RequestHead& head,
                                const server::ClientConnection& connection) override {
        using Kind = server::GateDecision::Kind;
        const auto rule = connection.routes().router->rule(head.line.method, head.line.path);
        if (!rule)
            return {Kind::refused, http::RefusalReply::notFound(), nullptr};
        if (rule->access == server::RouteAccess::anyone)
            return {Kind::open, {}, nullptr};
        if (rule->access == server::RouteAccess::agentOnLoopback)
            return {Kind::agent, {}, nullptr};
        return {Kind::admitted, {}, std::make_shared<TestAdmission>()};
    }

    std::optional<http::RefusalReply> readmit(const server::Admission&) override {
        if (sessionEnded)
            return http::RefusalReply::sessionEnded();
        return std::nullopt;
    }

    std::atomic<bool> sessionEnded{false};
};

}  // namespace lumvane::testing
