#pragma once

#include <optional>
#include <string_view>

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

// The access of the route "method path" (method exactly as sent, path percent-decoded without the
// query); none when the server has no such route. Thread-safe; the table is made once.
std::optional<RouteAccess> lookUpRoute(std::string_view method, std::string_view path);

// True for the paths whose requests are not written to the log, whatever their method.
bool isQuietPath(std::string_view path);

}  // namespace lumvane::server
