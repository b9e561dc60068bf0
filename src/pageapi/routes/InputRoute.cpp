#include "pageapi/routes/InputRoute.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "exec/AsyncLatch.h"
#include "http/ReplyJSON.h"
#include "input/InputSender.h"
#include "pageapi/PageGate.h"
#include "server/RouteResult.h"
#include "texts/GeneratedTexts.h"

namespace lumvane::pageroutes {

using input::InputOutcome;
using input::InputResult;
using input::TouchCommand;

namespace {

// The result of a queued command, handed from the input actor's thread to the waiting route task.
struct PendingResult {
    core::AsyncLatch ended;
    std::mutex mutex;
    std::optional<InputResult> result;  // Guarded by mutex.
};

http::Reply replyFor(const server::ReplyTerms& terms, const InputResult& result,
                     const std::optional<std::pair<double, double>>& appliedScroll) {
    if (const auto* refusal = std::get_if<http::RefusalReply>(&result))
        return terms.refusal(*refusal);
    const InputOutcome outcome = std::get<InputOutcome>(result);
    nlohmann::ordered_json body;
    body["outcome"] = std::string(input::rawValue(outcome));
    if (outcome == InputOutcome::done && appliedScroll) {
        body["deltaAcross"] = appliedScroll->first;
        body["deltaDown"] = appliedScroll->second;
    }
    return terms.json(http::encodeReplyJSON(body));
}

}  // namespace

const http::RefusalReply& noTreeRefusal() {
    static const http::RefusalReply refusal{http::HTTPStatus::serviceUnavailable,
                                            http::WebText(texts::server_msg_tree_did_not_answer()), "noTree"};
    return refusal;
}

server::RouteResult routeReferenceInput(const server::ClientConnection& connection) {
    return server::refusalFor(connection, noTreeRefusal());
}

server::RouteResult routeInput(const server::PageRequest& request, std::shared_ptr<feeds::SimulatorFeed> feed,
                               const server::ClientConnection& connection, access::AccessRegistry& registry) {
    const auto command = TouchCommand::decode(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    if (!command)
        return server::refusalFor(connection, http::RefusalReply::invalidGesture());
    const auto points = input::InputSender::screenPoints(*feed);
    const auto appliedScroll =
        command->appliedScroll(points ? points->first : 0, points ? points->second : 0, points.has_value());

    const auto& admission = static_cast<const pageapi::GateAdmission&>(*request.admission);
    const input::InputSender sender{
        .holder = admission.holder,
        .signInHash = admission.admitted.signInHash,
        .registry = &registry,
        .feed = feed,
        .isAgent = request.isAgent,
        .session = admission.session,
    };

    if (command->ref) {
        if (command->type != TouchCommand::Kind::tap && command->type != TouchCommand::Kind::press)
            return server::refusalFor(connection, http::RefusalReply::refTakesTapOrPress());
        if (!feed->showsSimulator())
            return server::refusalFor(connection, http::RefusalReply::noSimulator());
        if (request.isAgent) {
            if (auto busy =
                    access::PersonTouch::busyRefusal(feed->personTouch().last(), registry.currentDate()))
                return server::refusalFor(connection, *busy);
        }
        return routeReferenceInput(connection);
    }

    auto pending = std::make_shared<PendingResult>();
    auto reply = [pending](InputResult result) {
        {
            std::scoped_lock lock(pending->mutex);
            pending->result = std::move(result);
        }
        pending->ended.open();
    };
    sender.send(*command, std::move(reply));
    if (pending->ended.isOpen()) {
        std::scoped_lock lock(pending->mutex);
        return replyFor(server::ReplyTerms(connection), *pending->result, appliedScroll);
    }
    auto waiting = [](std::shared_ptr<PendingResult> pending, server::ReplyTerms terms,
                      std::optional<std::pair<double, double>> applied) -> asio::awaitable<server::Answer> {
        co_await pending->ended.wait();
        std::scoped_lock lock(pending->mutex);
        co_return replyFor(terms, *pending->result, applied);
    };
    return waiting(std::move(pending), server::ReplyTerms(connection), appliedScroll);
}

}  // namespace lumvane::pageroutes
