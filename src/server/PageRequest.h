#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Base64.h"
#include "http/RequestHead.h"
#include "server/RequestGate.h"
#include "server/RouteResult.h"

namespace lumvane::server {

class ClientConnection;

// What every admitted route receives. A plain value.
struct PageRequest {
    http::RequestHead head;
    core::Bytes body;
    std::shared_ptr<const Admission> admission;
    bool isAgent = false;

    // The first query item "after" in decimal (an optional "+" or "-", then digits, within 64
    // bits); 0 when it is missing, empty, unreadable or negative.
    std::int64_t after() const;
    // The first query item "viewer" when it is a page identifier (isValidPageID); none otherwise.
    std::optional<std::string> viewer() const;
};

// Answers an admitted request with a value (RouteResult.h): a reply, a stream, or a route task
// that waits for its work; the connection writes it. Called from any connection's request loop at
// the same time, it must not wait; the connection it is given is only read.
using PageHandler = std::function<RouteResult(const PageRequest&, const ClientConnection&)>;

// Answers an open or an agent route, for which no admission was made; as PageHandler otherwise.
using OpenHandler =
    std::function<RouteResult(const http::RequestHead&, const core::Bytes& body, const ClientConnection&)>;

}  // namespace lumvane::server
