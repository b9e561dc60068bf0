/*
 * Connects the app routes to a feed's app log: one function pushes a newly opened app into it, the
 * other builds the task that answers a poll. Both do nothing when the feed or its log cannot be
 * found.
 */
#include "apps/AppLogRoute.h"

#include "apps/AppLog.h"
#include "picture/Viewers.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::apps {

void followNow(feeds::SimulatorFeeds& feeds, const simulators::Simulator& simulator, const OpenApp& app) {
    const auto feed = feeds.feed(simulator.identifier);
    // The feed exposes its log through an interface, and the cast gives null for any other
    // implementation.
    if (auto* log = feed ? dynamic_cast<AppLog*>(&feed->appLog()) : nullptr)
        log->follow(app, simulator);
}

std::optional<asio::awaitable<std::optional<AppLogBatch>>> pollAppLog(
    const std::shared_ptr<const AppRouteServices>& services, const access::VideoHolder& holder, bool wait,
    std::int64_t after, const void* connection) {
    const auto feed = services->feeds->holderSimulator(holder).feed;
    if (!feed)
        return std::nullopt;
    auto simulator =
        feed->viewers().withState([](picture::Viewers::State& state) { return state.simulator; });
    auto* log = dynamic_cast<AppLog*>(&feed->appLog());
    if (!simulator || log == nullptr)
        return std::nullopt;
    // The task keeps the log alive while it waits.
    auto task = [](std::shared_ptr<AppLog> log, simulators::Simulator simulator, access::VideoHolder holder,
                   const void* connection, std::int64_t after,
                   bool wait) -> asio::awaitable<std::optional<AppLogBatch>> {
        co_return co_await log->poll(std::move(simulator), std::move(holder), connection, after, wait);
    };
    // Everything is passed as a parameter because the coroutine keeps its parameters, while the
    // lambda object and the caller's references may be gone before the task runs.
    return task(log->shared_from_this(), std::move(*simulator), holder, connection, after, wait);
}

}  // namespace lumvane::apps
