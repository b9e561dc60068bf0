/*
 * Carries a page's video offer to the peers of a feed and returns their answer, and closes a
 * page's peer on request. Both handlers check the body first. A close is answered directly, while
 * an offer becomes a coroutine that turns the peers' callback into something it can await. That
 * coroutine may move to a second feed, and then goes on with it for the rest of the reply.
 */
#include "pageapi/routes/VideoSignaling.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/Log.h"
#include "http/RefusalReply.h"
#include "http/ReplyJSON.h"
#include "pageapi/JsonBody.h"
#include "pageapi/PageGate.h"
#include "picture/VideoPeers.h"
#include "picture/VideoSdp.h"
#include "picture/Viewers.h"
#include "server/ClientConnection.h"
#include "server/PageIdentifier.h"
#include "texts/PictureTexts.h"

namespace lumvane::pageroutes {
namespace {

// Needs a request whose admission is set and is a GateAdmission, since the cast does not check.
// The reference lasts only as long as the admission.
const access::VideoHolder& holderOf(const server::PageRequest& request) {
    return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
}

// The viewer of a body, when it is a valid page id.
std::optional<std::string> viewerOf(const core::Bytes& body) {
    auto viewer = pageapi::textField(body, "viewer");
    if (!viewer || !server::isValidPageID(*viewer))
        return std::nullopt;
    return viewer;
}

// The same words whatever went wrong; the cause goes to the log only.
http::RefusalReply couldNotSetUp() {
    return {http::HTTPStatus::serviceUnavailable, texts::server_msg_video_could_not_be_set_up(),
            std::nullopt};
}

// One connect on a feed's video peers, awaited without holding a thread; resumes on the task's
// own executor.
asio::awaitable<picture::ConnectOutcome> connectOn(const feeds::FeedPointer& feed, const std::string& viewer,
                                                   const std::string& sdp,
                                                   const access::VideoHolder& holder) {
    // Capturing by reference works because the caller's frame holds the feed, viewer, SDP and
    // holder and stays suspended until this connect is over.
    auto initiate = [&](auto handler) {
        // The completion handler can be moved but not copied. Behind a shared pointer, the
        // callback that holds it can be copied.
        auto parked = std::make_shared<decltype(handler)>(std::move(handler));
        feed->video().connect(viewer, sdp, holder, [parked](picture::ConnectOutcome outcome) {
            // The callback may run on a thread of the peers. Posting to the handler's own executor
            // resumes the coroutine there, and never from inside the callback.
            const auto executor = asio::get_associated_executor(*parked);
            auto resume = [parked, outcome = std::move(outcome)]() mutable {
                std::move (*parked)(std::move(outcome));
            };
            asio::post(executor, std::move(resume));
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(picture::ConnectOutcome)>(
        std::move(initiate), asio::use_awaitable);
}

asio::awaitable<server::Answer> answerOffer(server::ReplyTerms terms, feeds::FeedPointer feed,
                                            std::weak_ptr<feeds::SimulatorFeeds> registry, std::string viewer,
                                            std::string sdp, access::VideoHolder holder) {
    auto outcome = co_await connectOn(feed, viewer, sdp, holder);
    // At most one retry: if the second feed has retired as well, its outcome falls through to the
    // log line and the 503 below.
    if (!outcome && outcome.error().error == picture::VideoPeerError::retired) {
        // The feed stopped meanwhile: the holder's new feed, if it has one, gets the offer once more.
        if (auto feeds = registry.lock()) {
            // The lookup may give no feed, or still the retired one; in both cases the first
            // outcome stands.
            auto current = feeds->holderSimulator(holder).feed;
            if (current && current != feed) {
                // Replaced before connecting, so that the claims asked for a refusal below are
                // those of the feed that refused.
                feed = std::move(current);
                outcome = co_await connectOn(feed, viewer, sdp, holder);
            }
        }
    }
    if (outcome)
        co_return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"sdp", outcome.value()}}));
    if (outcome.error().error == picture::VideoPeerError::pageBelongsToAnother)
        co_return terms.refusal(feed->claims().tooManyPagesRefusal(holder));
    // Reached by each error other than a page that belongs to another, including a retired feed
    // without a successor.
    core::log("video over WebRTC for " + viewer + " could not be set up: " + outcome.error().text);
    co_return terms.refusal(couldNotSetUp());
}

}  // namespace

server::RouteResult handleOffer(const server::PageRequest& request, const feeds::FeedPointer& feed,
                                const server::ClientConnection& connection,
                                const std::shared_ptr<feeds::SimulatorFeeds>& feeds) {
    const auto viewer = viewerOf(request.body);
    auto sdp = pageapi::textField(request.body, "sdp");
    // An empty SDP counts as a bad body, like a missing one.
    if (!viewer || !sdp || sdp->empty())
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    // The task gets its own copies, because the request and connection are only borrowed for this
    // call. The feeds turn into a weak pointer here, so a waiting offer does not keep them alive.
    return answerOffer(server::ReplyTerms(connection), feed, feeds, *viewer,
                       picture::withNearbyCandidates(*sdp, connection.address()), holderOf(request));
}

server::RouteResult handleClose(const server::PageRequest& request, const feeds::FeedPointer& feed,
                                const server::ClientConnection& connection) {
    const auto viewer = viewerOf(request.body);
    if (!viewer)
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    // False is answered as a page of another holder, so a page without a peer must come back as
    // true.
    if (!feed->video().closePeer(*viewer, holderOf(request)))
        return server::refusalFor(connection, http::RefusalReply::anotherPage());
    return server::jsonFor(connection, http::encodeReplyJSON(nlohmann::ordered_json{{"outcome", "done"}}));
}

}  // namespace lumvane::pageroutes
