/*
 * Answers the listing of simulators and the switch to one of them. Both factories return a handler
 * that shares ownership of the feeds. The handler runs on a request, copies the holder and the
 * reply terms out of it, and starts a coroutine that waits for the listing and then builds the
 * reply. A switch's outcome becomes a log line and a reply in one place.
 */
#include "pageapi/routes/SimulatorRoutes.h"

#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "http/ReplyJSON.h"
#include "pageapi/PageGate.h"
#include "server/ClientConnection.h"
#include "texts/SimulatorsTexts.h"

namespace lumvane::pageroutes {
namespace {

using feeds::SimulatorChoice;

// The cast is unchecked: the request must carry an admission, and it must be a GateAdmission. The
// reference points into that admission, so the handlers copy the holder into their coroutine's
// parameters.
const access::VideoHolder& admittedHolder(const server::PageRequest& request) {
    return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
}

// The reply of a switch, with its log line written.
http::Reply replyOf(const SimulatorChoice::Outcome& outcome, const server::ReplyTerms& terms) {
    // Written before the refusal is looked at, so a refused switch is logged too when it brings a
    // line.
    if (outcome.logLine)
        core::log(*outcome.logLine);
    if (!outcome.refusal)
        return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"name", outcome.name}}));
    // There is no default case, so a compiler can warn when a new refusal is not handled; the
    // return after the switch covers a value that matches none of the cases.
    switch (*outcome.refusal) {
        case SimulatorChoice::Refusal::notBooted:
            return terms.refusal(http::RefusalReply{
                http::HTTPStatus::notFound, texts::server_msg_that_simulator_not_booted(), {}});
        case SimulatorChoice::Refusal::notListed:
            return terms.refusal(http::RefusalReply::noSimulator());
        case SimulatorChoice::Refusal::otherSimulator:
            return terms.refusal(http::RefusalReply{http::HTTPStatus::forbidden,
                                                    texts::server_msg_link_only_reaches(outcome.name),
                                                    "otherSimulator"});
    }
    return terms.refusal(http::RefusalReply::noSimulator());
}

}  // namespace

std::string simulatorListJSON(const std::vector<SimulatorChoice::Entry>& entries) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        list.push_back(nlohmann::ordered_json{{"identifier", entry.identifier},
                                              {"name", entry.name},
                                              {"system", entry.system},
                                              {"isChosen", entry.isChosen}});
    }
    return http::encodeReplyJSON(nlohmann::ordered_json{{"simulators", std::move(list)}});
}

server::PageHandler simulatorListHandler(std::shared_ptr<feeds::SimulatorFeeds> feeds) {
    return [feeds = std::move(feeds)](const server::PageRequest& request,
                                      const server::ClientConnection& connection) -> server::RouteResult {
        // The lambda captures nothing and takes everything as parameters by value. A coroutine's
        // frame keeps its parameters, but captures would stay in the closure, which is gone once
        // the handler returns and the task is still waiting.
        auto task = [](std::shared_ptr<feeds::SimulatorFeeds> feeds, access::VideoHolder holder,
                       server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
            const auto listed = co_await SimulatorChoice::entries(feeds, holder);
            co_return terms.json(simulatorListJSON(listed));
        };
        return task(feeds, admittedHolder(request), server::ReplyTerms(connection));
    };
}

server::PageHandler simulatorChoiceHandler(std::shared_ptr<feeds::SimulatorFeeds> feeds) {
    return [feeds = std::move(feeds)](const server::PageRequest& request,
                                      const server::ClientConnection& connection) -> server::RouteResult {
        const server::ReplyTerms terms(connection);
        // Decoded before any task starts, so a bad body is refused without waiting for the
        // listing.
        auto wanted = SimulatorChoice::ChoiceRequest::decode(request.body);
        if (!wanted)
            return terms.refusal(http::RefusalReply::invalidRequest());
        auto task = [](std::shared_ptr<feeds::SimulatorFeeds> feeds, access::VideoHolder holder,
                       std::string identifier, server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
            // The choice is made only once the listing is there, and nothing suspends between
            // choosing and building the reply.
            const feeds::Simulators simulators = co_await SimulatorChoice::listing(*feeds);
            co_return replyOf(SimulatorChoice::choose(*feeds, holder, identifier, simulators), terms);
        };
        return task(feeds, admittedHolder(request), std::move(wanted->identifier), terms);
    };
}

}  // namespace lumvane::pageroutes
