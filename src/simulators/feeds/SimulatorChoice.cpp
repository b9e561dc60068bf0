#include "simulators/feeds/SimulatorChoice.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "http/Replies.h"
#include "http/ReplyJSON.h"
#include "pageapi/PageGate.h"
#include "server/ClientConnection.h"
#include "server/RouteResult.h"
#include "texts/SimulatorsTexts.h"

namespace lumvane::feeds {
namespace {

using access::VideoHolder;
using simulators::Simulator;

SimulatorChoice::Entry entryOf(const Simulator& simulator, bool isChosen) {
    return {simulator.identifier, simulator.name, simulator.system, isChosen};
}

// The listing for the routes: a failed listing gives the cached list, or an empty one.
asio::awaitable<Simulators> listing(SimulatorFeeds& feeds) {
    auto listed = co_await feeds.simulators(false);
    co_return listed ? std::move(*listed) : feeds.cachedSimulators().orEmpty();
}

std::optional<std::optional<std::string>> pinnedChoice(SimulatorFeeds& feeds, const VideoHolder& holder) {
    return feeds.withState([&](SimulatorFeeds::State& state) { return state.pinnedChoice(holder); });
}

std::string nameReply(const std::string& name) {
    return http::encodeReplyJSON(nlohmann::ordered_json{{"name", name}});
}

const VideoHolder& holderOf(const server::PageRequest& request) {
    return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
}

// The reply of a decision, with its log line written.
http::Reply replyOf(const SimulatorChoice::Reply& reply, const server::ReplyTerms& terms) {
    if (reply.logLine)
        core::log(*reply.logLine);
    if (const auto* body = std::get_if<std::string>(&reply.answer))
        return terms.json(*body);
    return terms.refusal(std::get<http::RefusalReply>(reply.answer));
}

}  // namespace

std::optional<SimulatorChoice::ChoiceRequest> SimulatorChoice::ChoiceRequest::decode(
    const core::Bytes& body) {
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto identifier = json.find("identifier");
    if (identifier == json.end() || !identifier->is_string())
        return std::nullopt;
    return ChoiceRequest{identifier->get<std::string>()};
}

std::vector<SimulatorChoice::Entry> SimulatorChoice::pinnedEntries(const std::optional<std::string>& choice,
                                                                   const Simulators& simulators) {
    std::vector<Entry> entries;
    for (const Simulator& simulator : simulators) {
        if (choice && simulator.identifier == *choice)
            entries.push_back(entryOf(simulator, true));
    }
    return entries;
}

std::vector<SimulatorChoice::Entry> SimulatorChoice::bootedEntries(const Simulators& simulators,
                                                                   const std::optional<std::string>& seen) {
    std::vector<Entry> entries;
    for (const Simulator& simulator : simulators) {
        if (simulator.isBooted)
            entries.push_back(entryOf(simulator, seen && simulator.identifier == *seen));
    }
    return entries;
}

asio::awaitable<std::vector<SimulatorChoice::Entry>> SimulatorChoice::entries(
    std::shared_ptr<SimulatorFeeds> feeds, VideoHolder holder) {
    const Simulators simulators = co_await listing(*feeds);
    if (const auto pinned = pinnedChoice(*feeds, holder))
        co_return pinnedEntries(*pinned, simulators);
    const HolderSimulator seen = co_await feeds->resolveHolderSimulator(holder);
    co_return bootedEntries(simulators, seen.booted ? std::optional(seen.booted->identifier) : std::nullopt);
}

std::string SimulatorChoice::listJSON(const std::vector<Entry>& entries) {
    auto list = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        list.push_back(nlohmann::ordered_json{{"identifier", entry.identifier},
                                              {"name", entry.name},
                                              {"system", entry.system},
                                              {"isChosen", entry.isChosen}});
    }
    return http::encodeReplyJSON(nlohmann::ordered_json{{"simulators", std::move(list)}});
}

SimulatorChoice::Reply SimulatorChoice::choose(SimulatorFeeds& feeds, const VideoHolder& holder,
                                               const std::string& identifier, const Simulators& simulators) {
    const auto pinned = pinnedChoice(feeds, holder);
    if (!pinned) {
        if (const auto switched = feeds.switchHolder(holder, identifier))
            return {nameReply(switched->name), holder.browserID + " now uses " + switched->name};
        return {
            http::RefusalReply{http::HTTPStatus::notFound, texts::server_msg_that_simulator_not_booted(), {}},
            std::nullopt};
    }
    const auto fixed = std::find_if(simulators.begin(), simulators.end(), [&](const Simulator& simulator) {
        return *pinned && simulator.identifier == **pinned;
    });
    if (fixed == simulators.end())
        return {http::RefusalReply::noSimulator(), std::nullopt};
    if (fixed->identifier == identifier)
        return {nameReply(fixed->name), std::nullopt};
    return {http::RefusalReply{http::HTTPStatus::forbidden, texts::server_msg_link_only_reaches(fixed->name),
                               "otherSimulator"},
            holder.browserID + " asked for another simulator than " + fixed->name + ": refused"};
}

server::PageHandler SimulatorChoice::listHandler(std::shared_ptr<SimulatorFeeds> feeds) {
    return [feeds = std::move(feeds)](const server::PageRequest& request,
                                      const server::ClientConnection& connection) -> server::RouteResult {
        auto task = [](std::shared_ptr<SimulatorFeeds> feeds, VideoHolder holder,
                       server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
            const auto listed = co_await entries(feeds, holder);
            co_return terms.json(listJSON(listed));
        };
        return task(feeds, holderOf(request), server::ReplyTerms(connection));
    };
}

server::PageHandler SimulatorChoice::chooseHandler(std::shared_ptr<SimulatorFeeds> feeds) {
    return [feeds = std::move(feeds)](const server::PageRequest& request,
                                      const server::ClientConnection& connection) -> server::RouteResult {
        const server::ReplyTerms terms(connection);
        auto wanted = ChoiceRequest::decode(request.body);
        if (!wanted)
            return terms.refusal(http::RefusalReply::invalidRequest());
        auto task = [](std::shared_ptr<SimulatorFeeds> feeds, VideoHolder holder, std::string identifier,
                       server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
            const Simulators simulators = co_await listing(*feeds);
            co_return replyOf(choose(*feeds, holder, identifier, simulators), terms);
        };
        return task(feeds, holderOf(request), std::move(wanted->identifier), terms);
    };
}

}  // namespace lumvane::feeds
