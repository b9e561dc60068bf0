/*
 * Holds a request open until a wait on the simulator's screen is over, then replies with its
 * outcome. The route builds the wait from the query, refuses what cannot work and keeps the
 * simulator watched; then a coroutine runs the wait. The wait is stamped and run with the clock of
 * the same feed.
 */
#include "pageapi/routes/WaitRoute.h"

#include <nlohmann/json.hpp>

#include "http/ReplyJSON.h"
#include "pageapi/routes/InputRefusals.h"
#include "server/ClientConnection.h"
#include "server/PageRequest.h"

namespace lumvane::pageroutes {
namespace {

namespace ScreenWait = input::ScreenWait;

asio::awaitable<server::Answer> waitTask(ScreenWait::Request request, feeds::FeedPointer feed,
                                         ScreenWait::Services services,
                                         std::shared_ptr<const std::atomic<bool>> peerEnded,
                                         server::ReplyTerms terms) {
    const core::Clock& clock = feed->viewers().clock();
    // The feed is copied here, not moved: the clock above was reached through it, and this frame
    // keeps it alive during the wait.
    auto watched = ScreenWait::watchedFeed(feed, std::move(peerEnded));
    const auto result =
        co_await ScreenWait::run(std::move(request), std::move(watched), std::move(services), clock);
    // The result has two layers: empty when the connection ended and nobody is left to answer,
    // otherwise either a refusal or an outcome.
    if (!result)
        co_return server::endWithoutReply();
    if (const auto* refused = std::get_if<input::InputRefusal>(&*result))
        co_return terms.refusal(inputRefusalReply(*refused));
    co_return terms.json(waitOutcomeJSON(std::get<ScreenWait::Outcome>(*result)));
}

}  // namespace

std::string waitOutcomeJSON(const input::ScreenWait::Outcome& outcome) {
    nlohmann::ordered_json body{{"changed", outcome.changed},
                                {"still", outcome.still},
                                {"ready", outcome.ready},
                                {"seconds", outcome.seconds}};
    // Left out when it has no value, so a page can tell "not asked" from false.
    if (outcome.found)
        body["found"] = *outcome.found;
    return http::encodeReplyJSON(body);
}

server::RouteResult routeWait(const server::PageRequest& request, feeds::FeedPointer feed,
                              const server::ClientConnection& connection,
                              input::ScreenWait::Services services) {
    const core::Clock& clock = feed->viewers().clock();
    const auto& line = request.head.line;
    ScreenWait::Request wait = ScreenWait::makeRequest(
        [&line](std::string_view name) { return line.queryValue(name); }, clock.sinceBoot());
    // Only a wait for text needs a simulator; other waits go ahead without one.
    if (wait.text && !feed->showsSimulator())
        return server::refusalFor(connection, http::RefusalReply::noSimulator());
    // Must come before the next statement, which moves both the wait and the feed away.
    ScreenWait::keepWatched(wait, *feed);
    return waitTask(std::move(wait), std::move(feed), std::move(services), connection.peerEnded(),
                    server::ReplyTerms(connection));
}

}  // namespace lumvane::pageroutes
