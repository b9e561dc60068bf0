/*
 * Holds the route table and the code that turns a matched row into an answer. A method and path
 * are looked up through an index by path, built from the table on first use, and the row found
 * carries the access, the quiet flag and the function that answers. Those functions are small
 * adapters: the templates forward to a slot of the connection's `RouteHandlers`, while the others
 * build a reply from the page resources, or look at the query or body before they pick a slot.
 * Table and index do not change once built, so lookups from several threads need no lock.
 */
#include "server/Route.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "base/Log.h"
#include "http/ReplyJSON.h"
#include "server/ClientConnection.h"
#include "server/PageResources.h"
#include "server/Routes.h"

namespace lumvane::server {
namespace {

// Dereferences without a null check: the connection's routes must hold a handlers object, even one
// whose slots are all empty.
const RouteHandlers& handlers(const ClientConnection& connection) {
    return *connection.routes().handlers;
}

http::Reply notFound(const ClientConnection& connection) {
    return refusalFor(connection, http::RefusalReply::notFound());
}

// An open or agent route answered by the installed slot, 404 while it is not installed.
template <RouteHandlers::Plain RouteHandlers::*slot>
RouteResult plain(const http::RequestHead& head, const core::Bytes& body,
                  const ClientConnection& connection) {
    // Bound by reference, so the `std::function` is not copied for each request. The test has to
    // come before the call, because calling an empty `std::function` throws
    // `std::bad_function_call`.
    if (const auto& handler = handlers(connection).*slot)
        return handler(head, body, connection);
    return notFound(connection);
}

// An admitted route answered by the installed slot, 404 while it is not installed.
template <RouteHandlers::Page RouteHandlers::*slot>
RouteResult page(const PageRequest& request, const ClientConnection& connection) {
    // The same test as in `plain`, but the handler gets the whole `PageRequest`, so it also sees
    // the admission.
    if (const auto& handler = handlers(connection).*slot)
        return handler(request, connection);
    return notFound(connection);
}

// "GET /": 503 "server_msg_page_missing" without a page.
http::Reply indexPage(const http::RequestHead& head, const ClientConnection& connection) {
    const auto& page = connection.resources().resources.indexPage;
    if (!page) {
        core::log("index.html is missing from the app");
        return refusalFor(connection, http::RefusalReply{http::HTTPStatus::serviceUnavailable,
                                                         http::WebText::key("server_msg_page_missing"),
                                                         {}});
    }
    return http::indexPageReply(*page, head.host());
}

// An icon: 404 without bytes.
template <std::optional<core::Bytes> PageResources::*icon, const char* contentType>
http::Reply image(const http::RequestHead&, const ClientConnection& connection) {
    // `icon` is a member pointer fixed at compile time, so each icon row of the table gets its own
    // instantiation with the plain `FixedHandler` signature and needs no lookup by path.
    const auto& bytes = connection.resources().resources.*icon;
    if (!bytes)
        return notFound(connection);
    return http::resourceReply(*bytes, contentType, connection.policy());
}

// Named arrays, because a string literal cannot be a template argument of `image`; an array with
// static storage can.
constexpr char kPNG[] = "image/png";
constexpr char kSVG[] = "image/svg+xml";

// Has no refusal of its own, unlike the icons: the texts are a plain string and not an optional,
// and their characters are copied into the bytes of the reply.
http::Reply spanishTexts(const http::RequestHead&, const ClientConnection& connection) {
    const std::string& json = connection.resources().resources.spanishTexts;
    return http::resourceReply(core::Bytes(json.begin(), json.end()), "application/json",
                               connection.policy());
}

// The DER certificate a visitor installs; 503 "server_msg_certificate_not_ready" without one.
http::Reply certificateDownload(const http::RequestHead&, const ClientConnection& connection) {
    const auto& toTrust = connection.routes().handlers->certificateToTrust;
    // An empty slot and a slot that returns no certificate both end as `nullopt`, so the one test
    // below covers both.
    const auto certificate = toTrust ? toTrust() : std::nullopt;
    if (!certificate) {
        return refusalFor(connection,
                          http::RefusalReply{http::HTTPStatus::serviceUnavailable,
                                             http::WebText::key("server_msg_certificate_not_ready"),
                                             {}});
    }
    return http::certificateDownloadReply(*certificate, connection.policy());
}

// One route with two slots, chosen by the query: exactly `size=points` takes the view, while
// `size=Points`, another value or no `size` takes the download. The chosen slot can still be
// empty, which `page` answers.
RouteResult screenshot(const PageRequest& request, const ClientConnection& connection) {
    if (request.head.line.queryValue("size") == "points")
        return page<&RouteHandlers::screenshotView>(request, connection);
    return page<&RouteHandlers::screenshotDownload>(request, connection);
}

RouteResult grid(const PageRequest& request, const ClientConnection& connection) {
    const auto& storeGrid = handlers(connection).storeGrid;
    if (!storeGrid)
        return notFound(connection);
    // This call does the storing as well as the check, so it must run once per request. False
    // means that the body is not a grid.
    if (!storeGrid(request))
        return refusalFor(connection, http::RefusalReply::invalidRequest());
    return jsonFor(connection, http::encodeReplyJSON(nlohmann::json{{"outcome", "done"}}));
}

// Without a feed to poll, an empty batch that keeps the holder's position.
RouteResult appLog(const PageRequest& request, const ClientConnection& connection) {
    // Waiting is the default: just the exact value "0" turns it off, so a missing `wait` or
    // `wait=false` still waits.
    const bool wait = request.head.line.queryValue("wait") != "0";
    const std::int64_t after = request.after();
    if (const auto& pollLog = handlers(connection).pollLog) {
        // Two cases fall through to the empty batch: no installed slot, and a slot that returns
        // none. The move is needed because `*polled` is an lvalue, which a return statement would
        // copy.
        if (auto polled = pollLog(request, wait, after, connection))
            return std::move(*polled);
    }
    // `next` repeats `after`, so the next poll asks from the same place: `after=42` gives
    // `{"entries":[],"next":42,"isRestarted":false}`. `ordered_json` keeps the keys in this order,
    // where `nlohmann::json` would sort them.
    return jsonFor(connection,
                   http::encodeReplyJSON(nlohmann::ordered_json{
                       {"entries", nlohmann::json::array()}, {"next", after}, {"isRestarted", false}}));
}

// Reads the action from the JSON body and forwards the untouched request to the start or stop
// slot, so the handler can parse the body again for other members.
RouteResult recording(const PageRequest& request, const ClientConnection& connection) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so leads to an empty action below.
    const auto body = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
    // The order of the tests matters: `[]` on a const object needs the key to exist, and
    // `get<std::string>` throws on another type. `{"action":5}` therefore becomes an empty string
    // and is refused as an invalid action.
    const auto action = body.is_object() && body.contains("action") && body["action"].is_string()
                            ? body["action"].get<std::string>()
                            : std::string();
    if (action == "stop")
        return page<&RouteHandlers::stopRecording>(request, connection);
    if (action == "start")
        return page<&RouteHandlers::startRecording>(request, connection);
    return refusalFor(connection, http::RefusalReply::invalidAction());
}

using enum RouteAccess;
// Makes the quiet column readable in the rows below, where a bare `true` could be taken for the
// upgrade flag beside it.
constexpr bool kQuiet = true;
// A paste holds up to 10,000 characters of several code points each: a family emoji is 25 bytes
// of UTF-8 and 66 as JSON escapes, so 10,000 of them take up to 660,000 bytes.
constexpr std::size_t kPasteBodyLimit = 1'048'576;

// The routes without a handler of their own are answered by the first stage of admitted requests
// (the page API), or by the upgrade and upload routes before they reach the entry.
constexpr Route kRoutes[] = {
    {"GET", "/", anyone, false, false, nullptr, &indexPage},
    {"GET", "/icon.png", anyone, false, false, nullptr, &image<&PageResources::lightIcon, kPNG>},
    {"GET", "/icon-dark.png", anyone, false, false, nullptr, &image<&PageResources::darkIcon, kPNG>},
    {"GET", "/favicon.svg", anyone, false, false, nullptr, &image<&PageResources::favicon, kSVG>},
    {"GET", "/texts/es.json", anyone, false, false, nullptr, &spanishTexts},
    {"GET", "/manifest.webmanifest", anyone, false, false, &plain<&RouteHandlers::manifest>},
    {"GET", "/certificate", anyone, false, false, &plain<&RouteHandlers::certificatePage>},
    {"GET", "/certificate/download", anyone, false, false, nullptr, &certificateDownload},
    {"POST", "/auth", anyone, false, false, &plain<&RouteHandlers::signIn>},
    {"POST", "/api/agent", agentOnLoopback, kQuiet, false, &plain<&RouteHandlers::agentSignIn>},
    {"POST", "/api/agent/link", agentOnLoopback, false, false, &plain<&RouteHandlers::agentShareLink>},
    {"GET", "/api/status", signedIn, kQuiet},
    {"GET", "/api/frame", signedIn, kQuiet},
    {"GET", "/api/presence", signedIn},
    {"GET", "/api/details", signedIn, kQuiet},
    {"POST", "/api/video/offer", signedIn, kQuiet},
    {"POST", "/api/video/close", signedIn, kQuiet},
    {"POST", "/api/leave", signedIn},
    {"POST", "/api/reconnect", reconnect},
    {"POST", "/api/input", control, kQuiet},
    {"GET", "/api/input", control, kQuiet, true},
    {"GET", "/api/text", control, false, false, nullptr, nullptr, &page<&RouteHandlers::readText>},
    {"GET", "/api/screenshot", control, false, false, nullptr, nullptr, &screenshot},
    {"POST", "/api/paste", control, false, false, nullptr, nullptr, &page<&RouteHandlers::paste>,
     kPasteBodyLimit},
    {"GET", "/api/environment", control, kQuiet, false, nullptr, nullptr,
     &page<&RouteHandlers::currentEnvironment>},
    {"POST", "/api/environment", control, kQuiet, false, nullptr, nullptr,
     &page<&RouteHandlers::changeEnvironment>},
    {"POST", "/api/open", control, false, false, nullptr, nullptr, &page<&RouteHandlers::openAddress>},
    {"POST", "/api/app", control, false, false, nullptr, nullptr, &page<&RouteHandlers::openApp>},
    {"GET", "/api/app/defaults", control, false, false, nullptr, nullptr,
     &page<&RouteHandlers::readDefaults>},
    {"POST", "/api/app/defaults", control, false, false, nullptr, nullptr,
     &page<&RouteHandlers::changeDefaults>},
    {"GET", "/api/apps", control, kQuiet, false, nullptr, nullptr, &page<&RouteHandlers::listApps>},
    {"POST", "/api/apps/open", control, false, false, nullptr, nullptr,
     &page<&RouteHandlers::openInstalledApp>},
    {"GET", "/api/apps/icon", control, false, false, nullptr, nullptr, &page<&RouteHandlers::appIcon>},
    {"GET", "/api/simulators", control, kQuiet, false, nullptr, nullptr,
     &page<&RouteHandlers::listSimulators>},
    {"POST", "/api/simulator", control, false, false, nullptr, nullptr,
     &page<&RouteHandlers::chooseSimulator>},
    {"POST", "/api/push", control, false, false, nullptr, nullptr, &page<&RouteHandlers::push>},
    {"GET", "/api/log", control, kQuiet, false, nullptr, nullptr, &appLog},
    {"GET", "/api/recording", control, false, false, nullptr, nullptr,
     &page<&RouteHandlers::downloadRecording>},
    {"POST", "/api/recording", control, false, false, nullptr, nullptr, &recording},
    {"GET", "/api/wait", control, kQuiet},
    {"GET", "/api/tree", control, kQuiet},
    {"POST", "/api/media", control},
    {"POST", "/api/app/install", control},
    {"POST", "/api/grid", control, false, false, nullptr, nullptr, &grid},
    {"POST", "/api/app/install-path", local, false, false, nullptr, nullptr,
     &page<&RouteHandlers::installPath>},
    {"GET", "/api/app/container", local, false, false, nullptr, nullptr, &page<&RouteHandlers::appContainer>},
};
// Adding or removing a row must change this number too, so a row lost in an edit stops the build.
static_assert(std::size(kRoutes) == 46);

// The rows of each path, and whether the path is quiet.
struct PathRoutes {
    // True as soon as one row of the path is quiet, and then it holds for the path's other methods
    // as well.
    bool quiet = false;
    std::vector<const Route*> rows;
};

// Built by the first caller; the initialization of a local static is thread-safe. The keys view
// the string literals of `kRoutes` and the rows point into that array, so both stay valid as long
// as the program runs.
const std::unordered_map<std::string_view, PathRoutes>& byPath() {
    static const auto paths = [] {
        std::unordered_map<std::string_view, PathRoutes> result;
        for (const auto& route : kRoutes) {
            // Creates an entry that is not quiet at the first row of a path and finds it again at
            // later ones: `/api/environment` ends with two rows, GET and POST.
            auto& entry = result[route.path];
            entry.quiet = entry.quiet || route.quiet;
            entry.rows.push_back(&route);
        }
        return result;
    }();
    return paths;
}

}  // namespace

// The span views the static array, so callers may keep it and pointers to its rows.
std::span<const Route> routeTable() {
    return kRoutes;
}

// Finds the path first, then compares the method with its few rows. Both comparisons are exact:
// "get" does not match "GET", and "/api/log/" does not match "/api/log".
const Route* findRoute(std::string_view method, std::string_view path) {
    const auto found = byPath().find(path);
    if (found == byPath().end())
        return nullptr;
    for (const Route* route : found->second.rows) {
        if (route->method == method)
            return route;
    }
    // A known path with another method ends here, so `DELETE /api/log` looks the same to the
    // caller as an unknown path.
    return nullptr;
}

// None must be kept apart from `RouteAccess::anyone`: the first means no such route, the second a
// route without sign-in.
std::optional<RouteAccess> lookUpRoute(std::string_view method, std::string_view path) {
    if (const Route* route = findRoute(method, path))
        return route->access;
    return std::nullopt;
}

// Looks at the path alone, so a request with a method the path does not have is quiet too. An
// unknown path is not quiet.
bool isQuietPath(std::string_view path) {
    const auto found = byPath().find(path);
    return found != byPath().end() && found->second.quiet;
}

}  // namespace lumvane::server
