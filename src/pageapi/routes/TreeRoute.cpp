/*
 * Replies with the element tree of the simulator that a feed shows. A feed without a simulator is
 * refused before any task starts; otherwise a coroutine reads a snapshot, looks up the app's
 * identifier, gets refs for the elements and encodes it all. The coroutine shares ownership of the
 * feed, reader and refs, but holds the pool and queues by reference.
 */
#include "pageapi/routes/TreeRoute.h"

#include <nlohmann/json.hpp>

#include "exec/Background.h"
#include "http/ReplyJSON.h"
#include "input/TreeReply.h"
#include "pageapi/routes/InputRefusals.h"
#include "server/ClientConnection.h"

namespace lumvane::pageroutes {
namespace {

asio::awaitable<server::Answer> serveTree(std::shared_ptr<feeds::SimulatorFeed> feed,
                                          server::ReplyTerms terms, core::BlockingPool& blocking,
                                          input::TreeReadQueues& queues,
                                          std::shared_ptr<input::TreeReader> reader,
                                          std::shared_ptr<input::ElementRefs> refs) {
    // Copied once, so that the read, the lookup and the refs all use the same simulator, even if
    // the feed changes during one of the waits.
    const std::string udid = feed->deviceID();
    auto read = co_await input::readTreeSnapshot(queues, udid, reader, feed->clock());
    if (const auto* refusal = std::get_if<input::InputRefusal>(&read))
        co_return terms.refusal(inputRefusalReply(*refusal));
    const auto& snapshot = std::get<input::TreeSnapshot>(read);
    // Owns its reader, process ID and udid, because it runs on a thread of the pool and not in
    // this coroutine.
    auto lookup = [reader, processID = snapshot.app.processID, udid] {
        return reader->appIdentifier(processID, udid);
    };
    // The lookup runs the simulator tool (up to 30 s): a tool run, never the quick lane's.
    auto identifier =
        co_await core::inBackground(blocking, std::move(lookup), core::BlockingPool::Lane::Tool);
    // Taken after both waits, so a refused read never asks for refs.
    const auto given = refs->refs(snapshot.elements, udid);
    // isTruncated is either true or empty, never false.
    input::TreeReply reply{
        .app = {snapshot.app.name, snapshot.app.processID, std::move(identifier)},
        .elements = input::TreeReply::pairElements(snapshot.elements, given),
        .isTruncated = snapshot.isTruncated ? std::optional(true) : std::nullopt,
    };
    co_return terms.json(http::encodeReplyJSON(reply.json()));
}

}  // namespace

server::RouteResult routeTree(std::shared_ptr<feeds::SimulatorFeed> feed,
                              const server::ClientConnection& connection, core::BlockingPool& blocking,
                              input::TreeReadQueues& queues, std::shared_ptr<input::TreeReader> reader,
                              std::shared_ptr<input::ElementRefs> refs) {
    if (!feed->showsSimulator())
        return server::refusalFor(connection, http::RefusalReply::noSimulator());
    return serveTree(std::move(feed), server::ReplyTerms(connection), blocking, queues, std::move(reader),
                     std::move(refs));
}

}  // namespace lumvane::pageroutes
