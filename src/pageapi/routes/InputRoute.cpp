/*
 * Turns a posted touch command into input on the holder's feed and the result into a reply.
 * routeInput decodes the command and builds the sender, then takes one of two roads. A command
 * with a reference goes to referenceReply, which aims it, judges the admission again and only then
 * sends. Any other command is sent at once and answered directly if its result is already there,
 * else from a route task. On both roads a PendingInput carries the result from the sender to the
 * waiting side.
 */
#include "pageapi/routes/InputRoute.h"

#include <cassert>
#include <nlohmann/json.hpp>
#include <string_view>

#include "exec/AsyncLatch.h"
#include "http/ReplyJSON.h"
#include "input/InputSender.h"
#include "pageapi/PageGate.h"
#include "pageapi/routes/InputRefusals.h"
#include "server/RouteResult.h"

namespace lumvane::pageroutes {

using input::InputOutcome;
using input::InputResult;
using input::TouchCommand;

namespace {

// A refusal takes precedence; otherwise the body carries the outcome, and the distances are added
// only for a scroll that was done.
http::Reply replyFor(const server::ReplyTerms& terms, const InputResult& result,
                     const std::optional<std::pair<double, double>>& appliedScroll) {
    if (const auto* refusal = std::get_if<input::InputRefusal>(&result))
        return terms.refusal(inputRefusalReply(*refusal));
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

// The sender, command and terms are taken by value because the coroutine outlives the call that
// started it. The queues are only borrowed and must stay alive until it ends.
asio::awaitable<server::Answer> referenceReply(input::InputSender sender, TouchCommand command,
                                               Readmit readmit, input::TreeReadQueues& queues,
                                               std::shared_ptr<input::TreeReader> reader,
                                               std::shared_ptr<input::ElementRefs> refs,
                                               server::ReplyTerms terms) {
    auto aimed =
        co_await sender.aimAtReference(std::move(command), queues, std::move(reader), std::move(refs));
    // A failed aim ends here, before anything has been sent.
    if (!aimed)
        co_return terms.refusal(inputRefusalReply(aimed.error()));
    // The read may have taken seconds: the request's admission is judged again before it sends.
    if (auto refused = readmit ? readmit() : std::nullopt)
        co_return terms.refusal(*refused);
    auto pending = std::make_shared<input::PendingInput>();
    sender.send(std::move(aimed).value(), input::PendingInput::settle(pending));
    // No distance is passed, since routeInput lets only a tap or a press come this way.
    co_return replyFor(terms, co_await input::PendingInput::wait(std::move(pending)), std::nullopt);
}

server::RouteResult routeInput(const server::PageRequest& request, std::shared_ptr<feeds::SimulatorFeed> feed,
                               const server::ClientConnection& connection, access::AccessRegistry& registry,
                               Readmit readmit, input::TreeReadQueues* treeReads,
                               std::shared_ptr<input::TreeReader> treeReader,
                               std::shared_ptr<input::ElementRefs> refs) {
    const auto command = TouchCommand::decode(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    if (!command)
        return server::refusalFor(connection, http::RefusalReply::invalidGesture());
    const auto points = input::InputSender::screenPoints(*feed);
    // Without known screen points, zeros are passed along with a false flag that marks them as no
    // real size.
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

    // These checks run before the route task exists, so a command refused here never starts a tree
    // read.
    if (command->ref) {
        if (command->type != TouchCommand::Kind::tap && command->type != TouchCommand::Kind::press)
            return server::refusalFor(connection, http::RefusalReply::refTakesTapOrPress());
        if (!feed->showsSimulator())
            return server::refusalFor(connection, http::RefusalReply::noSimulator());
        // Only agents yield to a recent touch by a person; a person's own command goes on.
        if (request.isAgent) {
            if (auto busy =
                    access::PersonTouch::busyRefusal(feed->personTouch().last(), registry.currentDate()))
                return server::refusalFor(connection, *busy);
        }
        assert(treeReads != nullptr);
        return referenceReply(sender, *command, std::move(readmit), *treeReads, std::move(treeReader),
                              std::move(refs), server::ReplyTerms(connection));
    }

    auto pending = std::make_shared<input::PendingInput>();
    sender.send(*command, input::PendingInput::settle(pending));
    // A result that came during send is answered without a route task. The lock is needed because
    // the result is shared with the side that settles it.
    if (pending->ended.isOpen()) {
        std::scoped_lock lock(pending->mutex);
        return replyFor(server::ReplyTerms(connection), *pending->result, appliedScroll);
    }
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine's
    // frame, while captures would vanish with the lambda when this function returns. ReplyTerms
    // likewise stands in for the connection reference.
    auto waiting = [](std::shared_ptr<input::PendingInput> pending, server::ReplyTerms terms,
                      std::optional<std::pair<double, double>> applied) -> asio::awaitable<server::Answer> {
        const InputResult result = co_await input::PendingInput::wait(std::move(pending));
        co_return replyFor(terms, result, applied);
    };
    return waiting(std::move(pending), server::ReplyTerms(connection), appliedScroll);
}

}  // namespace lumvane::pageroutes
