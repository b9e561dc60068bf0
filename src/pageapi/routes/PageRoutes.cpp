/*
 * Builds the page's route table and answers the admitted requests that reach it. A row made with
 * page() runs through onFeed, which takes the holder's feed, bundles it with the request,
 * admission and connection in a Call, and passes that to the row's answer function. The socket,
 * grid and simulator rows are written out and work on the shared feeds directly. Answers that
 * finish later are coroutines, so they take copies instead of the Call's references. The sign-in
 * cookie, the timer sleep and the server's feed hooks are built here too and rest on the same
 * admission type and the same feeds.
 */
#include "pageapi/routes/PageRoutes.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <string_view>
#include <utility>

#include "http/ReplyJSON.h"
#include "pageapi/JsonBody.h"
#include "pageapi/Visitor.h"
#include "pageapi/routes/GridRoute.h"
#include "pageapi/routes/InputRoute.h"
#include "pageapi/routes/InputSocket.h"
#include "pageapi/routes/PageEvents.h"
#include "pageapi/routes/SimulatorRoutes.h"
#include "pageapi/routes/VideoSignaling.h"
#include "pageapi/routes/WaitRoute.h"
#include "server/ClientConnection.h"
#include "server/PageIdentifier.h"

namespace lumvane::pageroutes {
namespace {

using Answer = server::RouteResult;

// One admitted request on its way through the rows.
struct Call {
    // These are references into onFeed's handler and its arguments, valid only until the answer
    // function returns. Work that goes on after that, such as a coroutine or a stored callback,
    // must copy the members it uses.
    const std::shared_ptr<const PageServices>& services;
    const server::PageRequest& request;
    const pageapi::GateAdmission& admission;
    const feeds::FeedPointer& feed;
    const server::ClientConnection& connection;
};

http::Reply done(const server::ClientConnection& connection) {
    return server::jsonFor(connection, http::encodeReplyJSON(nlohmann::ordered_json{{"outcome", "done"}}));
}

http::Reply notFound(const server::ClientConnection& connection) {
    return server::refusalFor(connection, http::RefusalReply::notFound());
}

Answer status(const Call& call) {
    if (!call.services->status)
        return notFound(call.connection);
    const auto body = call.services->status(call.request, *call.feed, call.connection.language());
    std::vector<std::string> lines;
    // The status reply also renews the sign-in cookie, so a page that keeps asking for its status
    // keeps the cookie's lifetime in step with its access. With no cookie the list stays empty and
    // the reply goes out without the extra line.
    if (auto cookie =
            signInCookie(call.request, *call.services->registry, call.services->registry->currentDate()))
        lines.push_back(std::move(*cookie));
    return server::jsonFor(call.connection, http::encodeReplyJSON(body), http::HTTPStatus::ok, lines);
}

Answer frame(const Call& call) {
    // The identifier is checked before the service, so a request without one is told so even where
    // no frame answer is installed. It is a copy of its own because it is moved into that answer.
    auto viewer = call.request.viewer();
    if (!viewer)
        return server::refusalFor(call.connection, http::RefusalReply::pageIdentifierMissing());
    if (!call.services->frame)
        return notFound(call.connection);
    return call.services->frame(std::move(*viewer), call.request.after(), call.admission.holder, *call.feed,
                                call.connection);
}

Answer presence(const Call& call) {
    const auto viewer = call.request.viewer();
    if (!viewer)
        return server::refusalFor(call.connection, http::RefusalReply::pageIdentifierMissing());
    return openPresence(call.services, call.request, *viewer, call.feed, call.connection);
}

// The page left: its event streams close, its video peer ends and its lease notes the leave.
Answer leave(const Call& call) {
    // The identifier comes from the JSON body here, not from the request's viewer(), so its form
    // is checked before it is used to close anything.
    const auto viewer = pageapi::textField(call.request.body, "viewer");
    if (!viewer || !server::isValidPageID(*viewer))
        return server::refusalFor(call.connection, http::RefusalReply::invalidRequest());
    const auto& holder = call.admission.holder;
    // Closing needs both the page identifier and the holder, so a request names a page only
    // together with the holder it was admitted as.
    call.feed->viewers().closeOpenPages(*viewer, holder);
    try {
        call.feed->video().closePeer(*viewer, holder);
    } catch (const std::exception&) {
        // A peer that cannot be closed is left to end on its own; the page has left either way.
    }
    // This comes after the catch, so the leave is noted and confirmed even when closing the video
    // peer threw.
    call.services->registry->noteLeft(holder);
    return done(call.connection);
}

// Every parameter is taken by value because the coroutine suspends while the details are gathered,
// and by then the handler's references may be gone. The reply terms stand in for the connection
// when the answer is finally written.
asio::awaitable<server::Answer> detailsReply(std::shared_ptr<const PageServices> services,
                                             server::PageRequest request, feeds::FeedPointer feed,
                                             server::ReplyTerms terms) {
    const auto body = co_await services->details(std::move(request), std::move(feed));
    co_return terms.json(http::encodeReplyJSON(body));
}

Answer details(const Call& call) {
    if (!call.services->details)
        return notFound(call.connection);
    return detailsReply(call.services, call.request, call.feed, server::ReplyTerms(call.connection));
}

Answer videoOffer(const Call& call) {
    return handleOffer(call.request, call.feed, call.connection, call.services->feeds);
}

Answer videoClose(const Call& call) {
    return handleClose(call.request, call.feed, call.connection);
}

Answer input(const Call& call) {
    // The callback holds its own copies of the services and the admission, so it can judge the
    // admission again after this function has returned. It gives no refusal while the admission
    // still holds.
    auto readmit = [services = call.services, admission = call.request.admission] {
        return services->readmit(*admission);
    };
    return routeInput(call.request, call.feed, call.connection, *call.services->registry, std::move(readmit),
                      call.services->treeReads, call.services->treeReader, call.services->elementRefs);
}

Answer tree(const Call& call) {
    if (!call.services->tree)
        return notFound(call.connection);
    return call.services->tree(call.feed, call.connection);
}

Answer wait(const Call& call) {
    return routeWait(call.request, call.feed, call.connection,
                     input::ScreenWait::Services{call.services->lookAtTree, call.services->sleep});
}

Answer confirmReconnect(const Call& call) {
    // Letting a disconnected holder back in is the gate's work; the route only confirms it.
    return done(call.connection);
}

// An admitted route of the page: takes the holder's feed (made when needed), then answers.
server::PageHandler onFeed(std::shared_ptr<const PageServices> services, Answer (*answer)(const Call&)) {
    // The services pointer is stored in the handler and the answer is a plain function pointer, so
    // the handler keeps no state between requests. The feed is looked up again on each request, so
    // a holder whose simulator changed gets the current one.
    return [services = std::move(services), answer](const server::PageRequest& request,
                                                    const server::ClientConnection& connection) {
        const auto& admission = gateAdmission(request);
        // This local keeps the feed for the length of the call. An answer that continues
        // afterwards passes the feed pointer on by value, as the details do.
        const feeds::FeedPointer feed = services->feeds->holderSimulator(admission.holder).feed;
        return answer(Call{services, request, admission, feed, connection});
    };
}

// "POST /api/grid": the body kept as the grid of the holder's feed.
server::RouteResult grid(const std::shared_ptr<feeds::SimulatorFeeds>& feeds,
                         const server::PageRequest& request, const server::ClientConnection& connection) {
    // A body that cannot be stored as a grid is the caller's mistake and is answered as an invalid
    // request.
    if (!storeGrid(request, *feeds))
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    return server::jsonFor(connection, http::encodeReplyJSON(nlohmann::json{{"outcome", "done"}}));
}

}  // namespace

asio::awaitable<bool> sleepOnTimer(core::BootTime delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay));
    // Taking the error as a value keeps a cancelled wait from throwing: it arrives as a set error
    // and becomes false, while a timer that ran out leaves it empty and gives true.
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !error;
}

const pageapi::GateAdmission& gateAdmission(const server::PageRequest& request) {
    // The cast is unchecked. The request must carry an admission, and it must be the page gate's
    // own type; a route reached without that gate must not call this.
    return static_cast<const pageapi::GateAdmission&>(*request.admission);
}

std::optional<std::string> signInCookie(const server::PageRequest& request, access::AccessRegistry& registry,
                                        core::WallTime now) {
    const auto& admission = gateAdmission(request);
    const auto& signInID = admission.visitor.signInID;
    if (request.isAgent || !signInID)
        return std::nullopt;
    const access::Access& admitted = admission.admitted.access;
    // The lookup and the calculation share one lock because `current` points into the registry and
    // must not be used after the lock is released. Reading the registry's entry lets an expiry
    // changed since admission count at once; the admitted copy serves only when the entry is gone.
    const auto maxAge = registry.withLock([&](access::AccessRegistry::Locked& locked) {
        const access::Access* current = locked.accessWithID(admitted.id);
        return access::signInMaxAge(current ? *current : admitted, now);
    });
    return http::setCookieHeader(pageapi::kSignInCookie, *signInID, maxAge);
}

std::shared_ptr<const server::FeedHooks> feedHooks(std::shared_ptr<feeds::SimulatorFeeds> feeds) {
    // Each hook captures its own copy of the feeds pointer, so the feeds live at least as long as
    // the hooks do.
    auto hooks = std::make_shared<server::FeedHooks>();
    hooks->forgetClient = [feeds](const server::ClientConnection& connection) {
        feeds->forgetClient(connection);
    };
    hooks->holderSimulator = [feeds](const server::Admission& admission) -> std::optional<std::string> {
        const auto& admitted = static_cast<const pageapi::GateAdmission&>(admission);
        const auto seen = feeds->holderSimulator(admitted.holder);
        // A holder without a booted simulator gives no identifier, even when a feed exists for it.
        return seen.booted ? std::optional(seen.booted->identifier) : std::nullopt;
    };
    hooks->addUpload = [feeds](const server::Admission& admission,
                               const std::shared_ptr<server::ClientConnection>& connection,
                               std::uint64_t upload) {
        // The stored closer holds the connection weakly, so a registered upload does not keep a
        // finished connection alive. Called after the connection is gone, it does nothing.
        auto close = [weak = std::weak_ptr(connection)] {
            if (const auto client = weak.lock())
                client->close();
        };
        // The upload is filed under the connection's address and its number. The removal below
        // must pass the same address, or the entry would not be found.
        feeds->addUpload(static_cast<const pageapi::GateAdmission&>(admission).holder, connection.get(),
                         upload, std::move(close));
    };
    hooks->removeUpload = [feeds](const server::ClientConnection& connection, std::uint64_t upload) {
        feeds->removeUpload(&connection, upload);
    };
    return hooks;
}

std::vector<server::RouteSpec> pageRoutes(std::shared_ptr<const PageServices> services) {
    using enum server::RouteAccess;
    const auto feeds = services->feeds;
    // The helper borrows `services` only while the table is being built. onFeed takes the pointer
    // by value, so each finished handler owns a share and stays valid after this function returns.
    auto page = [&services](std::string method, std::string path, server::RouteAccess access, bool quiet,
                            Answer (*answer)(const Call&)) {
        return server::RouteSpec{.method = std::move(method),
                                 .path = std::move(path),
                                 .access = access,
                                 .quiet = quiet,
                                 .handler = onFeed(services, answer)};
    };
    // Viewing needs a signed-in visitor, while input, waits, tree, grid and simulator choice need
    // control. The input path has two rows told apart by method: POST takes single requests
    // through the holder's feed, GET opens the socket.
    return {
        page("GET", "/api/status", signedIn, true, &status),
        page("GET", "/api/frame", signedIn, true, &frame),
        page("GET", "/api/presence", signedIn, false, &presence),
        page("GET", "/api/details", signedIn, true, &details),
        page("POST", "/api/video/offer", signedIn, true, &videoOffer),
        page("POST", "/api/video/close", signedIn, true, &videoClose),
        page("POST", "/api/leave", signedIn, false, &leave),
        page("POST", "/api/reconnect", server::RouteAccess::reconnect, false, &confirmReconnect),
        page("POST", "/api/input", control, true, &input),
        {.method = "GET",
         .path = "/api/input",
         .access = control,
         .quiet = true,
         .handler = InputSocket::handler(feeds, *services->registry)},
        page("GET", "/api/wait", control, true, &wait),
        page("GET", "/api/tree", control, true, &tree),
        {.method = "POST",
         .path = "/api/grid",
         .access = control,
         .handler = server::PageHandler(
             [feeds](const server::PageRequest& request, const server::ClientConnection& connection) {
                 return grid(feeds, request, connection);
             })},
        {.method = "GET",
         .path = "/api/simulators",
         .access = control,
         .quiet = true,
         .handler = simulatorListHandler(feeds)},
        {.method = "POST",
         .path = "/api/simulator",
         .access = control,
         .handler = simulatorChoiceHandler(feeds)},
    };
}

}  // namespace lumvane::pageroutes
