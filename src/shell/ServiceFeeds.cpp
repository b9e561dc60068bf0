/*
 * Adapts the simulator feeds, the app services and the notification center to the interfaces the
 * model uses. Stage choices and sinks are written into the state of the feeds and their viewers,
 * and snapshots are copied out of it. Calls that start asynchronous work wait here for its end, so
 * they block the calling thread.
 */
#include "shell/ServiceFeeds.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "texts/GeneratedTexts.h"

namespace lumvane::shell {

StageFeedState ServiceStageFeed::state() const {
    return feed_->viewers().withState([](const picture::Viewers::State& viewers) {
        return StageFeedState{viewers.status.message, viewers.simulator, viewers.nativeSize,
                              viewers.screenTurns, viewers.latest};
    });
}

void ServiceStageFeed::setStageSink(std::function<void(const picture::FrameRef&)> sink) {
    feed_->viewers().withState(
        [&sink](picture::Viewers::State& viewers) { viewers.stageSink = std::move(sink); });
}

void ServiceStageFeeds::setStageChoice(const std::string& identifier) {
    feeds_.withState([&identifier](feeds::SimulatorFeeds::State& state) { state.stageChoice = identifier; });
}

void ServiceStageFeeds::setStageInView(bool isInView) {
    feeds_.withState([isInView](feeds::SimulatorFeeds::State& state) { state.isStageInView = isInView; });
}

std::shared_ptr<StageFeed> ServiceStageFeeds::stageFeed() {
    auto feed = feeds_.stageFeed();
    if (!feed)
        return nullptr;
    // The wrapper is kept and replaced just when the feed pointer differs: feed A asked for twice
    // gives one object, a change to B makes a new one. The lock keeps two callers from each making
    // a wrapper for the same feed. A caller still holding the old wrapper keeps it alive.
    std::scoped_lock lock(mutex_);
    if (!stage_ || stage_->feed() != feed)
        stage_ = std::make_shared<ServiceStageFeed>(std::move(feed));
    return stage_;
}

std::optional<std::set<std::string>> ServiceStageFeeds::deviceSet() const {
    const auto listing = feeds_.cachedSimulators().get();
    // No listing yet gives an empty optional, which differs from a listing without simulators:
    // that gives an empty set.
    if (!listing)
        return std::nullopt;
    std::set<std::string> identifiers;
    for (const auto& simulator : *listing)
        identifiers.insert(simulator.identifier);
    return identifiers;
}

std::unordered_map<access::VideoHolder, picture::VideoLink> ServiceStageFeeds::videoLinks() {
    const auto links = feeds_.videoLinks();
    return {links.begin(), links.end()};
}

std::optional<OpenApp> ServiceAppServices::findOpen(const simulators::Simulator& simulator) {
    // get() blocks until the coroutine has ended and rethrows what it threw. Called on the sole
    // thread that runs tasks_, it would wait for itself.
    return asio::co_spawn(tasks_, apps_->findOpen(simulator.identifier), asio::use_future).get();
}

std::vector<OpenApp> ServiceAppServices::listInstalled(const simulators::Simulator& simulator) {
    return asio::co_spawn(tasks_, apps_->listInstalled(simulator), asio::use_future).get();
}

core::Result<OpenApp, http::WebText> ServiceAppServices::install(const std::string&,
                                                                 const simulators::Simulator&) {
    return core::Failure(http::WebText(texts::common_msg_not_available()));
}

bool ServiceAppServices::requestNotifications() {
    // The wait just marks the end of the request; the answer is read afresh from the center's
    // status, so a permission granted earlier counts as well.
    notices_.requestAuthorization().wait();
    return notificationStatus() == core::NotificationAuthorization::authorized;
}

}  // namespace lumvane::shell
