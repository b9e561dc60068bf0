#pragma once

namespace lumvane::server {

// What a route requires of a request, applied by the request gate after the Host, route and
// origin checks.
enum class RouteAccess {
    anyone,           // no sign-in: an open route
    agentOnLoopback,  // an agent on this machine's loopback only
    signedIn,         // a valid sign-in; the access's lease is taken or refreshed
    reconnect,        // a valid sign-in; admitted without taking the lease
    control,          // as signedIn, and the access allows control
    local,            // as signedIn, and the access is this machine's own
};

// What the gate needs to know of a request's route. A plain value.
struct RouteRule {
    RouteAccess access = RouteAccess::anyone;
    bool isUpgrade = false;  // a WebSocket upgrade, whose origin is judged as a POST's

    bool operator==(const RouteRule&) const = default;
};

}  // namespace lumvane::server
