/*
 * Serves the page, the icons and the Spanish texts from the resources the connection carries, and
 * builds the Routes value that a server hands to its connections. resourceRoutes only lists the
 * rows; they take effect once they are given to Routes, whose Router checks them. The handlers
 * answer at once with a whole reply and never wait.
 */
#include "server/Routes.h"

#include "base/Log.h"
#include "server/ClientConnection.h"
#include "server/PageResources.h"

namespace lumvane::server {
namespace {

// "GET /": 503 "server_msg_page_missing" without a page.
RouteResult indexPage(const http::RequestHead& head, const core::Bytes&, const ClientConnection& connection) {
    const auto& page = connection.resources().resources.indexPage;
    if (!page) {
        core::log("index.html is missing from the app");
        return refusalFor(connection, http::RefusalReply{http::HTTPStatus::serviceUnavailable,
                                                         http::WebText::key("server_msg_page_missing"),
                                                         {}});
    }
    // The reply is built for the host the request named, so it differs from the fixed resources
    // below.
    return http::indexPageReply(*page, head.host());
}

// An icon: 404 without bytes.
template <std::optional<core::Bytes> PageResources::*icon, const char* contentType>
RouteResult image(const http::RequestHead&, const core::Bytes&, const ClientConnection& connection) {
    const auto& bytes = connection.resources().resources.*icon;
    if (!bytes)
        return refusalFor(connection, http::RefusalReply::notFound());
    return http::resourceReply(*bytes, contentType, connection.policy());
}

// Named arrays, because a string literal cannot be a template argument and image takes its content
// type as one.
constexpr char kPNG[] = "image/png";
constexpr char kSVG[] = "image/svg+xml";

RouteResult spanishTexts(const http::RequestHead&, const core::Bytes&, const ClientConnection& connection) {
    // The texts are a plain string, not an optional like the icons, so there is no refusal here.
    const std::string& json = connection.resources().resources.spanishTexts;
    return http::resourceReply(core::Bytes(json.begin(), json.end()), "application/json",
                               connection.policy());
}

}  // namespace

// Null hooks become an empty FeedHooks, so users of `hooks` test the single hook and not the
// pointer. Throws std::logic_error when the Router refuses a row.
Routes::Routes(std::vector<RouteSpec> rows, std::shared_ptr<const FeedHooks> feedHooks)
    : router(std::make_shared<const Router>(std::move(rows))),
      hooks(feedHooks ? std::move(feedHooks) : std::make_shared<const FeedHooks>()) {}

// One shared instance, made at the first call; later callers get the same pointer.
std::shared_ptr<const Routes> Routes::none() {
    static const auto empty = std::make_shared<const Routes>();
    return empty;
}

std::vector<RouteSpec> resourceRoutes() {
    using enum RouteAccess;
    return {
        {.method = "GET", .path = "/", .access = anyone, .handler = OpenHandler(&indexPage)},
        {.method = "GET",
         .path = "/icon.png",
         .access = anyone,
         .handler = OpenHandler(&image<&PageResources::lightIcon, kPNG>)},
        {.method = "GET",
         .path = "/icon-dark.png",
         .access = anyone,
         .handler = OpenHandler(&image<&PageResources::darkIcon, kPNG>)},
        {.method = "GET",
         .path = "/favicon.svg",
         .access = anyone,
         .handler = OpenHandler(&image<&PageResources::favicon, kSVG>)},
        {.method = "GET", .path = "/texts/es.json", .access = anyone, .handler = OpenHandler(&spanishTexts)},
    };
}

}  // namespace lumvane::server
