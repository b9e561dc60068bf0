#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/Replies.h"
#include "http/RequestHead.h"

namespace lumvane::server {

class ClientConnection;

// What the gate keeps of an admitted request (its line, visitor, holder and session) so that a
// long-lived request (an event stream, an upload) can be judged again. Opaque to the server.
class Admission {
  public:
    virtual ~Admission() = default;
    // Who holds the admission, as the server bounds what one holder may keep at once (the space
    // of its uploads); empty when the gate does not say.
    virtual std::string holderKey() const { return {}; }
};

// The gate's answer for one request head. A plain value.
struct GateDecision {
    enum class Kind {
        refused,   // answer `refusal`
        admitted,  // signed in for an access; `admission` is set
        open,      // a route anyone may use
        agent,     // an agent on this machine's loopback
    };
    Kind kind = Kind::refused;
    http::RefusalReply refusal;
    std::shared_ptr<const Admission> admission;
    bool isAgent = false;  // the visitor says it is an agent
};

// Decides for every request head whether it is refused, open, an agent's or admitted for an
// access, asking the access registry. The page server takes one at start and hands it to every
// connection. Implementations are thread-safe and never wait.
class RequestGate {
  public:
    virtual ~RequestGate() = default;

    // Judges a new request: Host (421), route (404), origin (403), then the route's access. An
    // admitted request's use is noted before this returns. Sends nothing.
    virtual GateDecision decide(const http::RequestHead& head, const ClientConnection& connection) = 0;

    // Judges a kept admission again without beginning a session: none while the same session of
    // the same holder goes on, else the refusal to send. Sends nothing.
    virtual std::optional<http::RefusalReply> readmit(const Admission& admission) = 0;
};

}  // namespace lumvane::server
