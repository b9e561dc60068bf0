#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "http/RequestHead.h"
#include "server/PageRequest.h"
#include "server/RouteAccess.h"
#include "server/StreamedUpload.h"
#include "server/UpgradedSocket.h"

namespace lumvane::server {

// How the server takes a route's request: whole, streamed into a file, or as a WebSocket upgrade.
enum class RouteKind { plain, upload, upgrade };

// One route: its method and path, what the gate requires of it, whether its requests are logged
// and what answers it. The handler's type gives the route's kind: an OpenHandler for the anyone
// and agentOnLoopback routes, a PageHandler for the admitted ones, an UploadDestination for a
// streamed upload and an UpgradeHandler for a WebSocket upgrade.
struct RouteSpec {
    using Handler = std::variant<std::monostate, OpenHandler, PageHandler, UploadDestination, UpgradeHandler>;

    std::string method;
    std::string path;  // percent-decoded, without a query
    RouteAccess access = RouteAccess::anyone;
    bool quiet = false;  // its requests are not written to the log, whatever their method
    Handler handler;
    // The largest body in bytes, when the route takes more than the reader's usual limit.
    std::optional<std::size_t> bodyLimit;

    RouteKind kind() const;
    // The rule the gate applies to this route's requests.
    RouteRule rule() const { return RouteRule{access, kind() == RouteKind::upgrade}; }
};

// The routes of one server, each declared once by the area that answers it. Immutable;
// thread-safe.
class Router {
  public:
    // Throws std::logic_error when a method and path pair is declared twice, or a row has no
    // handler or one that does not fit its access (an open handler for a signed-in route, …).
    explicit Router(std::vector<RouteSpec> rows);

    // The route "method path" (method exactly as sent, path percent-decoded without the query);
    // none when there is no such route.
    const RouteSpec* find(std::string_view method, std::string_view path) const;
    std::optional<RouteRule> rule(std::string_view method, std::string_view path) const;
    // True for the paths of which one route is quiet: their requests are not logged, whatever
    // their method.
    bool isQuiet(std::string_view path) const;
    // The upload of a "POST" to an upload route; none otherwise.
    const UploadDestination* uploadFor(const http::RequestLine& line) const;

    std::span<const RouteSpec> rows() const { return rows_; }

  private:
    struct PathRows {
        bool quiet = false;
        std::vector<std::size_t> rows;
    };
    std::vector<RouteSpec> rows_;
    std::unordered_map<std::string, PathRows> byPath_;
};

// Appends `more` to `rows`.
void addRoutes(std::vector<RouteSpec>& rows, std::vector<RouteSpec> more);

}  // namespace lumvane::server
