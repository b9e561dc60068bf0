#include "apps/AppLogRoute.h"

#include "apps/AppLog.h"
#include "picture/Viewers.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::apps {
namespace {

asio::awaitable<server::Answer> pollTask(std::shared_ptr<AppLog> log, simulators::Simulator simulator,
                                         access::VideoHolder holder, const void* connection,
                                         server::ReplyTerms terms, std::int64_t after, bool wait) {
    co_return co_await log->servePoll(std::move(simulator), std::move(holder), connection, std::move(terms),
                                      after, wait);
}

}  // namespace

void followNow(feeds::SimulatorFeeds& feeds, const simulators::Simulator& simulator, const OpenApp& app) {
    const auto feed = feeds.feed(simulator.identifier);
    if (auto* log = feed ? dynamic_cast<AppLog*>(&feed->appLog()) : nullptr)
        log->follow(app, simulator);
}

std::optional<server::RouteResult> pollAppLog(const std::shared_ptr<const AppRouteServices>& services,
                                              const server::PageRequest& request, bool wait,
                                              std::int64_t after,
                                              const server::ClientConnection& connection) {
    const auto holder = holderOf(request);
    const auto feed = services->feeds->holderSimulator(holder).feed;
    if (!feed)
        return std::nullopt;
    auto simulator =
        feed->viewers().withState([](picture::Viewers::State& state) { return state.simulator; });
    auto* log = dynamic_cast<AppLog*>(&feed->appLog());
    if (!simulator || log == nullptr)
        return std::nullopt;
    return pollTask(log->shared_from_this(), std::move(*simulator), holder, &connection,
                    server::ReplyTerms(connection), after, wait);
}

}  // namespace lumvane::apps
