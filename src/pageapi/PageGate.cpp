/*
 * Judges a request in a fixed order, Host, route, origin, then access, and stops at the first
 * failure. The server's `decide` builds the visitor, looks up the route's rule and calls the inner
 * `decide`, which asks the registry where the access needs a sign-in and lets `judgeAdmission`
 * apply the limits of what was granted. An admitted answer carries a copy of all that was judged,
 * so `readmit` can run the same inner `decide` later and then compare holder and session. Registry
 * refusals become HTTP replies in `refusal`.
 */
#include "pageapi/PageGate.h"

#include "base/Log.h"
#include "base/LogLimiter.h"
#include "certificates/Certificates.h"
#include "server/Routes.h"
#include "texts/Formats.h"
#include "texts/PageapiTexts.h"

namespace lumvane::pageapi {
namespace {

using Kind = PageGate::Decision::Kind;
using http::HTTPStatus;

PageGate::Decision refused(const http::RefusalReply& refusal) {
    return {Kind::refused, refusal, std::nullopt};
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace

PageGate::PageGate(GateServices services) : services_(std::move(services)) {}

std::shared_ptr<PageGate> PageGate::make(
    access::AccessRegistry& registry, certificates::Certificates& certificates,
    std::function<void(const std::string& browserID)> closeInputSockets,
    std::function<void(const access::Admitted& admitted)> noteAdmittedUse) {
    // The lambdas ask `certificates` at each call, so a new certificate or name counts from the
    // next request. `isOwnUsersPeer` is not set here and keeps its default, the kernel lookup.
    return std::make_shared<PageGate>(GateServices{
        .registry = registry,
        .hostNames = [&certificates] { return certificates.hostNames(); },
        .served = [&certificates] { return certificates.served(); },
        .closeInputSockets = std::move(closeInputSockets),
        .noteAdmittedUse = std::move(noteAdmittedUse),
    });
}

PageGate::Decision PageGate::decide(const http::RequestLine& line,
                                    const std::optional<server::RouteRule>& rule, const Visitor& visitor,
                                    bool mayBeginSession, const std::optional<SocketEnds>& ends) {
    // Comes first, so a request under a foreign name cannot learn which routes exist. It also
    // guarantees that `visitor.host` is set for the agent case below.
    if (!visitor.host || !services_.hostNames().covers(*visitor.host))
        return refused(http::RefusalReply::hostNotAllowed());
    if (!rule)
        return refused(http::RefusalReply::notFound());
    const server::RouteAccess access = rule->access;
    // A plain GET may come from another site, as when a link to the page is followed. An upgrade
    // is judged even though its method is not POST.
    const bool judgesOrigin = line.method == "POST" || rule->isUpgrade;
    if (judgesOrigin && !visitor.isSameOrigin)
        return refused(http::RefusalReply::originNotAllowed());

    const std::string& address = visitor.device.address;
    switch (access) {
        case server::RouteAccess::anyone:
            return {Kind::open, {}, std::nullopt};
        case server::RouteAccess::agentOnLoopback: {
            // Loopback is shared by every user of the machine: only this user's own processes
            // may sign agents in.
            const bool fromLoopback = access::isLoopbackAddress(address) && isLoopbackHost(*visitor.host);
            if (fromLoopback && ends && services_.isOwnUsersPeer(*ends))
                return {Kind::agent, {}, std::nullopt};
            return refused(http::RefusalReply::agentOnlyHere());
        }
        // Uses `admit` instead of taking a lease, so `mayBeginSession` plays no part; the owner's
        // process test in `judgeAdmission` still applies.
        case server::RouteAccess::reconnect:
            return judgeAdmission(services_.registry.admit(visitor.signInID, visitor.device.browser, address),
                                  access, visitor, ends);
        // These three take the lease alike; what sets them apart is judged afterwards in
        // `judgeAdmission`.
        case server::RouteAccess::signedIn:
        case server::RouteAccess::control:
        case server::RouteAccess::local:
            return judgeAdmission(services_.registry.takeLease(visitor.signInID, visitor.device.browser,
                                                               address, mayBeginSession),
                                  access, visitor, ends);
    }
    // An access without a case above ends here, so a new kind stays closed until it is handled.
    return refused(http::RefusalReply::notFound());
}

bool PageGate::isOwnersPeer(const std::string& address, const std::optional<SocketEnds>& ends) const {
    // The address is tested first, so a remote peer never costs a kernel lookup.
    return access::isLoopbackAddress(address) && ends && services_.isOwnUsersPeer(*ends);
}

PageGate::Decision PageGate::judgeAdmission(const access::GateResult& result, server::RouteAccess access,
                                            const Visitor& visitor, const std::optional<SocketEnds>& ends) {
    const std::string& address = visitor.device.address;
    if (!result.ok())
        return refused(refusal(result.error(), address));
    // Loopback is shared by every user of the machine: the owner's own access admits only the
    // owner's processes, whoever else holds its cookie.
    if (result->access.isLocal && !isOwnersPeer(address, ends))
        return refused(refusal(access::GateRefusal::of(access::GateRefusal::Kind::localOnly), address));
    // Judged after the registry call, so a refused holder's lease is still taken or refreshed.
    if (access == server::RouteAccess::local && !result->access.isLocal)
        return refused(refusal(access::GateRefusal::of(access::GateRefusal::Kind::notLocal), address));
    // A holder without control is admitted on a `signedIn` route but gets 403 "viewOnly" on a
    // `control` route.
    if (access == server::RouteAccess::control && result->access.accessType != access::AccessType::control)
        return refused(refusal(access::GateRefusal::of(access::GateRefusal::Kind::viewOnly), address));
    return {Kind::admitted, {}, *result};
}

http::RefusalReply PageGate::refusal(const access::GateRefusal& refusal, const std::string& address) const {
    using K = access::GateRefusal::Kind;
    // Several cases share a status, such as 403 for both "expired" and "viewOnly", so the short
    // word is what tells them apart.
    switch (refusal.kind) {
        case K::expired: {
            // The date is written now, in the machine's language; the sentence later, in the page's.
            const std::string date = refusal.expiredAt
                                         ? core::dateText(*refusal.expiredAt, core::DateStyle::dateAndTime,
                                                          core::currentLanguage())
                                         : std::string();
            return {http::HTTPStatus::forbidden, texts::server_msg_this_link_expired_ask(date), "expired"};
        }
        case K::inUse:
            return {http::HTTPStatus::conflict, texts::server_msg_link_in_use_elsewhere(), "inUse"};
        case K::sharingOff:
            return {http::HTTPStatus::serviceUnavailable, texts::server_msg_mac_not_sharing_simulator(),
                    "off"};
        case K::paused:
            return {http::HTTPStatus::serviceUnavailable, texts::server_msg_access_paused(), "paused"};
        case K::invalid:
            core::LogLimiter::peers().log(address, "invalid token or sign-in from " + address);
            return {http::HTTPStatus::unauthorized, texts::server_msg_this_link_not_valid(), "invalid"};
        case K::noSecret:
            core::LogLimiter::peers().log(address, "could not make a sign-in secret for " + address);
            return {http::HTTPStatus::serviceUnavailable, texts::server_msg_could_not_start_session(),
                    "noSecret"};
        case K::lockedOut:
            core::LogLimiter::peers().log(address, "too many invalid tokens from " + address);
            return {http::HTTPStatus::tooManyRequests, texts::server_msg_too_many_attempts_wait(),
                    "lockedOut"};
        case K::localOnly:
            core::LogLimiter::peers().log(address, "a local access was tried from " + address);
            return {http::HTTPStatus::forbidden, texts::server_msg_this_access_only_works(), "localOnly"};
        case K::viewOnly:
            return {http::HTTPStatus::forbidden, texts::server_msg_view_only(), "viewOnly"};
        case K::notLocal:
            return {http::HTTPStatus::forbidden, texts::server_msg_only_agent_this_mac(), "notLocal"};
        case K::disconnected:
            return {http::HTTPStatus::forbidden,
                    texts::server_msg_you_were_disconnected_after(services_.registry.idleMinutes()),
                    "disconnected"};
    }
    // Reached only by a kind without a case; it answers 403, while `invalid` itself answers 401.
    return {http::HTTPStatus::forbidden, texts::server_msg_this_link_not_valid(), "invalid"};
}

server::GateDecision PageGate::decide(const http::RequestHead& head,
                                      const server::ClientConnection& connection) {
    Visitor visitor = Visitor::make(head, connection.address());
    // No match gives no rule, which the inner `decide` turns into not found, but only after the
    // Host has passed.
    const auto rule = connection.routes().router->rule(head.line.method, head.line.path);
    Decision decision = decide(head.line, rule, visitor, true, connection.ends());
    server::GateDecision answer;
    // Set for every outcome, refusals included, and read before `visitor` is moved into the
    // admission.
    answer.isAgent = visitor.isAgent;
    switch (decision.kind) {
        case Kind::refused:
            answer.kind = server::GateDecision::Kind::refused;
            answer.refusal = std::move(decision.refusal);
            break;
        case Kind::open:
            answer.kind = server::GateDecision::Kind::open;
            break;
        case Kind::agent:
            answer.kind = server::GateDecision::Kind::agent;
            break;
        case Kind::admitted: {
            if (services_.noteAdmittedUse)
                services_.noteAdmittedUse(*decision.admitted);
            auto admission = std::make_shared<GateAdmission>();
            admission->holder = access::holderOf(decision.admitted->access, decision.admitted->browserID);
            // Read after the decision, because taking the lease may just have begun the session
            // that `readmit` will compare.
            admission->session = access::SessionMark{services_.registry.currentSession(admission->holder)};
            admission->line = head.line;
            // `rule` is set here, since a request without one was refused before it could be
            // admitted.
            admission->rule = *rule;
            admission->visitor = std::move(visitor);
            admission->ends = connection.ends();
            // Moved last: the use note and the holder above still read it.
            admission->admitted = std::move(*decision.admitted);
            answer.kind = server::GateDecision::Kind::admitted;
            answer.admission = std::move(admission);
            break;
        }
    }
    return answer;
}

std::optional<http::RefusalReply> PageGate::readmit(const server::Admission& admission) {
    const auto* earlier = dynamic_cast<const GateAdmission*>(&admission);
    if (earlier == nullptr)
        return http::RefusalReply::sessionEnded();
    // Judges the stored socket ends afresh, so an owner's local access is refused once its
    // connection is no longer established.
    const Decision decision = decide(earlier->line, earlier->rule, earlier->visitor, false, earlier->ends);
    switch (decision.kind) {
        // Only admitted requests get a GateAdmission, so an open or agent outcome has nothing to
        // renew.
        case Kind::open:
        case Kind::agent:
            return http::RefusalReply::notFound();
        case Kind::refused:
            return decision.refusal;
        case Kind::admitted:
            break;
    }
    const access::VideoHolder holder =
        access::holderOf(decision.admitted->access, decision.admitted->browserID);
    // Being admitted again is not enough: a request from session 4 is ended when the holder's
    // current session is 5, or when the cookie now leads to another holder.
    if (holder != earlier->holder || services_.registry.currentSession(holder) != earlier->session.number)
        return http::RefusalReply::sessionEnded();
    // Noted only after the comparison, so a request from an ended session does not count as use.
    if (services_.noteAdmittedUse)
        services_.noteAdmittedUse(*decision.admitted);
    return std::nullopt;
}

}  // namespace lumvane::pageapi
