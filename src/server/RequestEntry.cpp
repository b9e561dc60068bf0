/*
 * Takes a parsed request from the gate's decision to an answer. handleRequest logs the request
 * line, asks the gate, then runs the route's handler if its type fits the decision, or returns a
 * refusal. admitOrReply stops after the gate: it hands back the admission or queues the refusal
 * itself. Both set the connection's language first, so that it is known before a refusal is made.
 */
#include "server/RequestEntry.h"

#include "base/Log.h"
#include "base/LogLimiter.h"
#include "server/ClientConnection.h"
#include "server/Routes.h"

namespace lumvane::server {

void setPageLanguage(const http::RequestHead& head, ClientConnection& connection) {
    connection.setLanguage(http::pageLanguage(head.header("accept-language")));
}

RouteResult handleRequest(const http::RequestHead& head, core::Bytes body,
                          const std::shared_ptr<ClientConnection>& connection, RequestGate& gate) {
    setPageLanguage(head, *connection);
    // Every request line is charged to its peer's allowance of log lines, and given back once the
    // peer turns out to hold a link: only peers without one are thinned out.
    auto& limiter = core::LogLimiter::peers();
    const Router& router = *connection->routes().router;
    const bool logs = !router.isQuiet(head.line.path);
    // -1 stands for a quiet path, which is not logged here at all. A negative result from the
    // limiter holds the line back until the gate has decided.
    const long taken = logs ? limiter.take(connection->address()) : -1;
    if (logs && taken >= 0) {
        core::LogLimiter::reportLeftOut(connection->address(), taken);
        core::log(http::requestLogLine(head.line, connection->label()));
    }
    GateDecision decision = gate.decide(head, *connection);
    const bool isWelcome =
        decision.kind == GateDecision::Kind::admitted || decision.kind == GateDecision::Kind::agent;
    if (logs && isWelcome) {
        // A line held back above is written now, so a welcome peer's request is logged exactly
        // once, before or after the decision.
        if (taken < 0)
            core::log(http::requestLogLine(head.line, connection->label()));
        limiter.giveBack(connection->address(), taken);
    }
    const RouteSpec* route = router.find(head.line.method, head.line.path);
    switch (decision.kind) {
        case GateDecision::Kind::open:
        case GateDecision::Kind::agent:
            // A null route and a route with another handler type both end in the same not-found
            // reply. An agent decision reaches open handlers only.
            if (const auto* open = route ? std::get_if<OpenHandler>(&route->handler) : nullptr)
                return (*open)(head, body, *connection);
            return refusalFor(*connection, http::RefusalReply::notFound());
        case GateDecision::Kind::refused:
            return refusalFor(*connection, decision.refusal);
        case GateDecision::Kind::admitted:
            break;
    }
    // Body and admission are moved out, so neither `body` nor `decision.admission` may be used
    // below this point.
    const PageRequest request{head, std::move(body), std::move(decision.admission), decision.isAgent};
    if (const auto* admitted = route ? std::get_if<PageHandler>(&route->handler) : nullptr)
        return (*admitted)(request, *connection);
    return refusalFor(*connection, http::RefusalReply::notFound());
}

// Null normally means the refusal is already queued, so the caller must not answer again. Open and
// agent decisions count as not found here, since they bring no admission to return.
std::shared_ptr<const Admission> admitOrReply(const http::RequestHead& head, ClientConnection& connection,
                                              RequestGate& gate) {
    setPageLanguage(head, connection);
    GateDecision decision = gate.decide(head, connection);
    switch (decision.kind) {
        case GateDecision::Kind::admitted:
            return std::move(decision.admission);
        case GateDecision::Kind::open:
        case GateDecision::Kind::agent:
            connection.queue(refusalFor(connection, http::RefusalReply::notFound(), true));
            return nullptr;
        case GateDecision::Kind::refused:
            connection.queue(refusalFor(connection, decision.refusal, true));
            return nullptr;
    }
    // Reached only if the kind is none of the four cases; nothing is queued then.
    return nullptr;
}

}  // namespace lumvane::server
