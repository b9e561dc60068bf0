/*
 * Builds the route table for reading, picturing and pasting into a simulator's screen. The
 * handlers do little themselves: they pass the request and their captured services on to the text,
 * screenshot and paste functions, which produce the reply. The closures copy the shared pointers
 * out of the context, so the routes stay valid after the context they were built from is gone.
 */
#include "web/screen/ScreenRoutes.h"

#include "apps/Screenshot.h"
#include "pageapi/routes/PasteRoute.h"
#include "server/ClientConnection.h"
#include "web/screen/ScreenshotReplies.h"
#include "web/screen/TextRoute.h"

namespace lumvane::web::screen {
namespace {

// A paste holds up to 10,000 characters of several code points each: a family emoji is 25 bytes
// of UTF-8 and 66 as JSON escapes, so 10,000 of them take up to 660,000 bytes.
constexpr std::size_t kPasteBodyLimit = 1'048'576;

}  // namespace

server::RouteSpec screenshotRoute(server::PageHandler view, server::PageHandler download) {
    return {.method = "GET",
            .path = "/api/screenshot",
            .access = server::RouteAccess::control,
            .handler = server::PageHandler(
                [view = std::move(view), download = std::move(download)](
                    const server::PageRequest& request, const server::ClientConnection& connection) {
                    // Only the exact value "points" picks the view. A missing size or another
                    // value, such as "size=pixels", gets the download.
                    if (request.head.line.queryValue("size") == "points")
                        return view(request, connection);
                    return download(request, connection);
                })};
}

std::vector<server::RouteSpec> routes(const ScreenContext& context) {
    using enum server::RouteAccess;
    using server::ClientConnection;
    using server::PageRequest;
    using server::RouteResult;
    namespace Screenshot = lumvane::apps::Screenshot;
    // A vector copies its elements out of a braced list, so whatever a handler captures has to be
    // copyable. Shared pointers are; a unique_ptr would not compile here.
    return {
        {.method = "GET",
         .path = "/api/text",
         .access = control,
         .handler = server::PageHandler(
             [screenshots = context.screenshots, recognizer = context.recognizer](
                 const PageRequest& request, const ClientConnection& connection) -> RouteResult {
                 // The reply terms are built from the connection before the coroutine starts, so
                 // the reading does not depend on this reference while it is suspended.
                 return readText(screenshots, recognizer, request, server::ReplyTerms(connection));
             })},
        screenshotRoute(
            [screenshots = context.screenshots](const PageRequest& request,
                                                const ClientConnection& connection) {
                return screenshotView(screenshots, request, connection);
            },
            [screenshots = context.screenshots](const PageRequest& request,
                                                const ClientConnection& connection) {
                return screenshotDownload(screenshots, request, connection);
            }),
        {.method = "POST",
         .path = "/api/paste",
         .access = control,
         .handler = server::PageHandler([paste = context.paste](const PageRequest& request,
                                                                const ClientConnection& connection) {
             // The paste services may be null. The route is still registered then, and a request
             // to it is answered with the not-found refusal.
             if (!paste)
                 return server::RouteResult(server::refusalFor(connection, http::RefusalReply::notFound()));
             return pageroutes::routePaste(paste, request, connection);
         }),
         .bodyLimit = kPasteBodyLimit},
    };
}

}  // namespace lumvane::web::screen
