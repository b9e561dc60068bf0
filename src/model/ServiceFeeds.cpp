/*
 * Adapts the simulator feeds and the app services to what the model asks for. Feed state is read
 * and changed inside `withState` calls, and app lookups run as coroutines that report through a
 * callback. Installing and asking for notifications instead hold the caller until there is an
 * answer.
 */
#include "model/ServiceFeeds.h"

#include <asio/co_spawn.hpp>
#include <exception>

namespace lumvane::shell {

StageFeedState ServiceStageFeed::state() const {
    // One call gathers all five values together; they fill StageFeedState by position, so their
    // order must match its fields.
    return feed_->viewers().withState([](const picture::Viewers::State& viewers) {
        return StageFeedState{viewers.status.message, viewers.simulator, viewers.nativeSize,
                              viewers.screenTurns, viewers.latest};
    });
}

// An empty function clears the sink, which is how ModelCore lets go of a feed.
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
    // The lock keeps two callers from wrapping the same feed twice. ModelCore compares stage feeds
    // by pointer: a new wrapper on each call would make it reinstall its sink every time instead
    // of only extending the watch.
    std::scoped_lock lock(mutex_);
    if (!stage_ || stage_->feed() != feed)
        stage_ = std::make_shared<ServiceStageFeed>(std::move(feed));
    return stage_;
}

std::optional<std::set<std::string>> ServiceStageFeeds::deviceSet() const {
    // No listing yet gives none, which differs from an empty set: a listing that found no
    // simulators.
    const auto listing = feeds_.cachedSimulators().get();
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

std::unordered_map<access::VideoHolder, picture::VideoReading> ServiceStageFeeds::videoReadings() {
    const auto readings = feeds_.videoReadings();
    return {readings.begin(), readings.end()};
}

void ServiceAppServices::findOpen(const simulators::Simulator& simulator,
                                  std::function<void(std::optional<OpenApp>)> found) {
    // The handler names no executor of its own, so `found` runs on `tasks_`. A failed lookup
    // reports no app, just as when none is open.
    asio::co_spawn(tasks_, apps_->findOpen(simulator.identifier),
                   [found = std::move(found)](std::exception_ptr error, std::optional<OpenApp> app) {
                       found(error ? std::nullopt : std::move(app));
                   });
}

void ServiceAppServices::listInstalled(const simulators::Simulator& simulator,
                                       std::function<void(std::vector<OpenApp>)> listed) {
    asio::co_spawn(tasks_, apps_->listInstalled(simulator),
                   [listed = std::move(listed)](std::exception_ptr error, std::vector<OpenApp> apps) {
                       // An error gives an empty list, so `listed` is still called.
                       listed(error ? std::vector<OpenApp>{} : std::move(apps));
                   });
}

core::Result<OpenApp, http::WebText> ServiceAppServices::install(const std::string& path,
                                                                 const simulators::Simulator& simulator) {
    auto installed = apps::AppInstall::installApp(path, simulator, *install_);
    if (!installed)
        return core::Failure(installed.error().message);
    return std::move(*installed);
}

bool ServiceAppServices::requestNotifications() {
    // Blocks the calling thread until the request is done, then reads the status afresh.
    notices_.requestAuthorization().wait();
    return notificationStatus() == core::NotificationAuthorization::authorized;
}

}  // namespace lumvane::shell
