/*
 * Small helpers for the app routes that read the admitted holder, find its booted simulator and
 * build the plain success reply.
 */
#include "apps/AppRoutes.h"

#include <nlohmann/json.hpp>

#include "http/ReplyJSON.h"
#include "pageapi/PageGate.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::apps {

access::VideoHolder holderOf(const server::PageRequest& request) {
    // The cast is unchecked: the request must carry an admission, and it must be a GateAdmission.
    return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
}

asio::awaitable<std::optional<simulators::Simulator>> holderBootedSimulator(
    std::shared_ptr<feeds::SimulatorFeeds> feeds, access::VideoHolder holder) {
    const auto seen = co_await feeds->resolveHolderSimulator(std::move(holder));
    co_return seen.booted;
}

http::Reply doneReply(const server::ReplyTerms& terms) {
    return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"outcome", "done"}}));
}

}  // namespace lumvane::apps
