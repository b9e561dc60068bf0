#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/AccessRegistry.h"
#include "base/Base64.h"
#include "certificates/HostNames.h"
#include "certificates/ServedCertificate.h"
#include "http/RefusalReply.h"
#include "pageapi/LoopbackPeer.h"
#include "pageapi/Visitor.h"
#include "server/ClientConnection.h"
#include "server/RequestGate.h"
#include "server/RouteAccess.h"

namespace lumvane::certificates {
class Certificates;
}

namespace lumvane::pageapi {

using SocketEnds = server::ClientConnection::SocketEnds;

// What the gate and its routes use. Each function is thread-safe and never waits long.
struct GateServices {
    access::AccessRegistry& registry;  // borrowed; outlives the gate
    // The names the served certificate and the machine answer to, copied out of the service's lock.
    std::function<certificates::HostNames()> hostNames;
    // The certificate being served, copied out; none while nothing is served.
    std::function<std::optional<certificates::ServedCertificate>()> served;
    // Whether the loopback peer's socket belongs to this process's user.
    std::function<bool(const SocketEnds&)> isOwnUsersPeer = pageapi::isOwnUsersPeer;
    // Closes every input socket whose holder has the browser id; none installed closes nothing.
    std::function<void(const std::string& browserID)> closeInputSockets;
    // Notes the use of every admitted request, and of every admission judged again, before its
    // route runs (the feeds pin its holder); none installed notes nothing.
    std::function<void(const access::Admitted& admitted)> noteAdmittedUse;
};

// An admitted request as later steps judge it again: its line, visitor and socket ends, what the
// registry admitted, the holder and the session it was admitted under. A plain value.
struct GateAdmission final : server::Admission {
    http::RequestLine line;
    server::RouteRule rule;  // of the request's route, judged again on readmission
    Visitor visitor;
    std::optional<SocketEnds> ends;
    access::Admitted admitted;
    access::VideoHolder holder;
    access::SessionMark session;

    std::string holderKey() const override { return holder.browserID; }
};

// The page server's request gate for this application. Decides for every request whether it is
// refused, admitted for an access, open or an agent's: the Host (421), the route (404), the origin
// of POST requests and of the input upgrade (403), then the route's access, asking the access
// registry about the sign-in cookie. It keeps no state of its own: leases, sessions and lockouts
// are the registry's. Thread-safe; never waits.
class PageGate final : public server::RequestGate {
  public:
    // The gate's answer. A plain value.
    struct Decision {
        enum class Kind {
            refused,   // `refusal` says why
            admitted,  // `admitted` is set
            open,      // a route anyone may use
            agent,     // an agent route from this machine's own user on loopback
        };
        Kind kind = Kind::refused;
        http::RefusalReply refusal;
        std::optional<access::Admitted> admitted;
    };

    explicit PageGate(GateServices services);

    // The gate over `registry` and the names and served certificate of `certificates`; both are
    // borrowed and must outlive the gate. The two functions are the feeds' (GateServices).
    static std::shared_ptr<PageGate> make(
        access::AccessRegistry& registry, certificates::Certificates& certificates,
        std::function<void(const std::string& browserID)> closeInputSockets = {},
        std::function<void(const access::Admitted& admitted)> noteAdmittedUse = {});

    // Judges one request. `mayBeginSession` is false only when an earlier admission is judged
    // again: the lease is then refreshed but no session begins. `ends` are the connection's
    // socket ends: agent routes and the owner's local accesses admit only this user's processes.
    // `rule` is the rule of the request's route, none when the server has no such route.
    Decision decide(const http::RequestLine& line, const std::optional<server::RouteRule>& rule,
                    const Visitor& visitor, bool mayBeginSession, const std::optional<SocketEnds>& ends);

    // The reply for a registry refusal of a visitor at `address`; logs the invalid, noSecret,
    // lockedOut and localOnly cases with the address.
    http::RefusalReply refusal(const access::GateRefusal& refusal, const std::string& address) const;

    // "POST /auth": checks the token in the body, signs the browser in and answers {"accessType"}
    // with the sign-in cookie, or a refusal: exactly one keep-alive reply.
    http::Reply signIn(const core::Bytes& body, const Visitor& visitor,
                       const server::ClientConnection& connection);

    // The page server's side.
    server::GateDecision decide(const http::RequestHead& head,
                                const server::ClientConnection& connection) override;
    std::optional<http::RefusalReply> readmit(const server::Admission& admission) override;

    access::AccessRegistry& registry() const { return services_.registry; }
    const GateServices& services() const { return services_; }

  private:
    Decision judgeAdmission(const access::GateResult& result, server::RouteAccess access,
                            const Visitor& visitor, const std::optional<SocketEnds>& ends);
    // Whether the peer is a process of this user on loopback, as a local access requires.
    bool isOwnersPeer(const std::string& address, const std::optional<SocketEnds>& ends) const;

    GateServices services_;
};

}  // namespace lumvane::pageapi
