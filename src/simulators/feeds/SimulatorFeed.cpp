/*
 * Ties together the parts that serve one simulator and passes each event to those it concerns. A
 * listing comes in through refresh, which drives the video source and then the input; departing
 * holders and ended connections reach the viewers, the video peers and the log polls. The parts
 * are shared objects that guard themselves, so work still running can hold a part without holding
 * the feed.
 */
#include "simulators/feeds/SimulatorFeed.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <exception>

#include "base/Log.h"

namespace lumvane::feeds {
// Construction goes through three constructors: this one makes the viewers, the next one the
// members that need them, and the last one fills the fields.
SimulatorFeed::SimulatorFeed(std::string deviceID, const Shared& shared)
    : SimulatorFeed(std::move(deviceID), shared,
                    std::make_shared<picture::Viewers>(std::make_shared<access::PageClaims>(), shared.clock,
                                                       shared.deliveries, shared.timers)) {}

// The members come after the viewers, which they are made with.
SimulatorFeed::SimulatorFeed(std::string deviceID, const Shared& shared,
                             std::shared_ptr<picture::Viewers> viewers)
    : SimulatorFeed(deviceID, shared, viewers,
                    shared.makeMembers
                        ? shared.makeMembers(FeedMemberContext{deviceID, viewers, shared.noteInteraction})
                        : FeedMembers{}) {}

// Fields are initialised in the order they are declared, and that order matters: claims_ reads
// `viewers` before viewers_ moves it away, and source_ is built from deviceID_, viewers_ and
// video_, which must be set by then.
SimulatorFeed::SimulatorFeed(std::string deviceID, const Shared& shared,
                             std::shared_ptr<picture::Viewers> viewers, FeedMembers members)
    : deviceID_(std::move(deviceID)),
      clock_(shared.clock),
      claims_(viewers->claims()),
      viewers_(std::move(viewers)),
      video_(members.video ? std::move(members.video) : std::make_shared<picture::NoVideoPeers>()),
      source_(std::make_shared<picture::VideoSource>(picture::VideoSource::Setup{
          .targetID = deviceID_,
          .viewers = viewers_,
          .video = video_,
          .open = shared.open,
          .refreshFeeds = shared.refreshFeeds,
          .main = shared.main,
          .timers = shared.timers,
          .clock = &shared.clock,
      })),
      tasks_(shared.tasks),
      timers_(shared.timers),
      appLog_(members.appLog ? std::move(members.appLog) : AppLog::none()),
      macInteraction_(members.macInteraction ? std::move(members.macInteraction) : MacInteraction::none()),
      input_(members.input ? std::move(members.input) : SimulatorInput::none()) {
    // The parts reach the source only weakly, so that none keeps another alive.
    viewers_->withState([&](picture::Viewers::State& state) { state.source = source_; });
    video_->setVideoSource(source_);
}

bool SimulatorFeed::isBootedIn(const std::vector<simulators::Simulator>& simulators) const {
    return !deviceID_.empty() &&
           std::any_of(simulators.begin(), simulators.end(), [&](const auto& simulator) {
               return simulator.isBooted && simulator.identifier == deviceID_;
           });
}

std::optional<core::PageGrid> SimulatorFeed::grid() const {
    std::scoped_lock lock(gridMutex_);
    return grid_;
}

void SimulatorFeed::setGrid(core::PageGrid grid) {
    std::scoped_lock lock(gridMutex_);
    grid_ = std::move(grid);
}

// Goes by the simulator recorded in the viewers' state, so it can differ from isBootedIn, which
// goes by the listing it is given.
bool SimulatorFeed::showsSimulator() const {
    return viewers_->withState([](picture::Viewers::State& state) { return state.simulator.has_value(); });
}

bool SimulatorFeed::isWanted() const {
    if (video_->peerCount() > 0)
        return true;
    const core::BootTime now = clock_.sinceBoot();
    return viewers_->withState([&](picture::Viewers::State& state) { return state.isWatched(now); });
}

bool SimulatorFeed::hasOpenDisplay() const {
    return source_->withState([](picture::VideoSource::State& state) { return state.display != nullptr; });
}

std::set<access::VideoHolder> SimulatorFeed::watchingHolders() const {
    std::set<access::VideoHolder> holders = viewers_->watchingHolders();
    // A holder that both watches a page and has a video peer is counted once, since the set keeps
    // one of each.
    holders.merge(video_->holders());
    return holders;
}

void SimulatorFeed::refresh(const std::vector<simulators::Simulator>& simulators,
                            core::UniqueFunction<void()> done) {
    // refresh returns before this work ends, so the coroutine keeps the source and its own copy of
    // the listing.
    auto refreshing = [source = source_, simulators]() -> asio::awaitable<void> {
        co_await source->refresh(simulators);
    };
    // Whether the simulator is booted is settled now, from the same listing. The handler holds the
    // input rather than the feed, and it runs `done` after a failure too, so that a caller waiting
    // for it can go on.
    auto ended = [input = input_, isBooted = isBootedIn(simulators),
                  done = std::move(done)](std::exception_ptr error) mutable {
        if (error)
            core::log("a simulator feed could not refresh its video source");
        if (!isBooted)
            input->stop();
        done();
    };
    asio::co_spawn(tasks_, std::move(refreshing), std::move(ended));
}

void SimulatorFeed::releaseHolder(const access::VideoHolder& holder) {
    dropHolders([&](const access::VideoHolder& candidate) { return candidate == holder; });
}

void SimulatorFeed::dropHolders(const std::function<bool(const access::VideoHolder&)>& picks) {
    viewers_->removeHolders(picks);
    video_->endHolders(picks);
    appLog_->closeParkedFor(picks);
}

void SimulatorFeed::forgetConnection(const server::ClientConnection& connection) {
    // The viewers know a server connection by its address.
    forgetViewerConnection(&connection);
    appLog_->dropParked(connection);
}

void SimulatorFeed::forgetViewerConnection(const void* identity) {
    auto ended =
        viewers_->withState([&](picture::Viewers::State& state) { return state.removeConnection(identity); });
    // There is a page to follow up only when removeConnection reports one. Without timers no grace
    // can be measured and the peer is left as it is.
    if (!ended || !timers_)
        return;
    // A page whose stream ends at 0 s and is open again at 2 s is found open at 3 s and keeps its
    // peer; one that has not come back by then loses it. If the feed is gone, nothing is left to
    // do.
    auto closeUnlessReopened = [feed = weak_from_this(), page = std::move(*ended)] {
        const auto alive = feed.lock();
        if (!alive)
            return;
        const bool reopened = alive->viewers_->withState(
            [&](const picture::Viewers::State& state) { return state.hasOpenPage(page.first, page.second); });
        if (!reopened)
            alive->video_->closePeer(page.first, page.second);
    };
    timers_->after(kPeerGrace, std::move(closeUnlessReopened));
}

// The parts are ended one by one instead of by destruction, because a refresh still under way
// holds the source and the input and would keep them alive past the feed.
void SimulatorFeed::stop() {
    source_->closeDisplay();
    video_->retire();
    viewers_->retire();
    appLog_->closeAllParked();
    appLog_->stopFollowing();
    macInteraction_->stopStream();
    input_->stop();
}

}  // namespace lumvane::feeds
