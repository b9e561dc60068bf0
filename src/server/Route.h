#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/Base64.h"
#include "http/Replies.h"
#include "http/RequestHead.h"
#include "server/RouteAccess.h"
#include "server/RouteHandlers.h"
#include "server/RouteResult.h"

namespace lumvane::server {

class ClientConnection;

// One route of the page server: what the gate requires of it, whether its requests are logged and
// the code that answers it. The handlers read the slots of the connection's `RouteHandlers`, so a
// subsystem installs a route's work by filling its slot; an empty slot is answered 404.
struct Route {
    // Answers an open or an agent route: no admission was made.
    using OpenHandler = RouteResult (*)(const http::RequestHead&, const core::Bytes& body,
                                        const ClientConnection&);
    // The whole reply of a fixed open route, made from what the server serves.
    using FixedHandler = http::Reply (*)(const http::RequestHead&, const ClientConnection&);
    // Answers an admitted request that the first stage passed on.
    using AdmittedHandler = RouteResult (*)(const PageRequest&, const ClientConnection&);

    std::string_view method;
    std::string_view path;
    RouteAccess access;
    bool quiet = false;    // its requests are not written to the log, whatever their method
    bool upgrade = false;  // the input socket's WebSocket upgrade
    // Exactly one of the two for the anyone and agentOnLoopback routes.
    OpenHandler open = nullptr;
    FixedHandler fixed = nullptr;
    AdmittedHandler admitted = nullptr;  // none for the routes only the first stage answers
    // The largest body in bytes, when the route takes more than the reader's usual limit.
    std::optional<std::size_t> bodyLimit;
};

// Every route of the server, made once. Adding a route is one row.
std::span<const Route> routeTable();

// The route "method path" (method exactly as sent, path percent-decoded without the query); none
// when the server has no such route. Thread-safe.
const Route* findRoute(std::string_view method, std::string_view path);

}  // namespace lumvane::server
