/*
 * Keeps the maps that lead from a holder to a simulator and from a simulator to its feed. The
 * lookups copy the cached listing first and only then enter the shared state, so the cache's lock
 * is not taken under the registry's. Within the state, a pin or choice gives a device id, and
 * feedLocked finds or makes the feed for it, with the empty id standing for no simulator. The
 * registry must be owned by a shared_ptr, or its feeds cannot ask it for a refresh.
 */
#include "simulators/feeds/SimulatorFeeds.h"

#include <algorithm>

namespace lumvane::feeds {

using access::VideoHolder;
using simulators::Simulator;

std::optional<std::string> firstBootedSimulatorID(const Simulators& simulators) {
    const auto found = std::find_if(simulators.begin(), simulators.end(),
                                    [](const Simulator& simulator) { return simulator.isBooted; });
    if (found == simulators.end())
        return std::nullopt;
    return found->identifier;
}

namespace {

// No id, an unknown id and a simulator that is listed but not booted all give the same empty
// answer.
std::optional<Simulator> bootedWithID(const Simulators& simulators, const std::optional<std::string>& id) {
    if (!id)
        return std::nullopt;
    const auto found = std::find_if(simulators.begin(), simulators.end(), [&](const Simulator& simulator) {
        return simulator.isBooted && simulator.identifier == *id;
    });
    if (found == simulators.end())
        return std::nullopt;
    return *found;
}

}  // namespace

// A choice that is off is passed over, not forgotten: with B chosen and only A booted the answer
// is A, and once B is booted again it is B.
std::optional<std::string> stageSimulatorID(const std::optional<std::string>& stageChoice,
                                            const Simulators& simulators) {
    if (bootedWithID(simulators, stageChoice))
        return stageChoice;
    return firstBootedSimulatorID(simulators);
}

std::pair<std::optional<std::string>, std::optional<Simulator>> SimulatorFeeds::State::simulator(
    const VideoHolder& holder, const Simulators& simulators) const {
    const auto chosen = choices.find(holder);
    const std::optional<std::string> choice =
        chosen == choices.end() ? std::nullopt : std::optional<std::string>(chosen->second);
    std::optional<Simulator> found = bootedWithID(simulators, choice);
    // A pinned holder has no fallback. If it is pinned to B, which is off, while A is booted, it
    // gets B's id and no simulator; an unpinned holder with the same choice gets A's id and A.
    if (pinned.contains(holder))
        return {choice, found};
    if (!found)
        found = bootedWithID(simulators, firstBootedSimulatorID(simulators));
    if (!found)
        return {std::nullopt, std::nullopt};
    return {found->identifier, found};
}

std::optional<std::optional<std::string>> SimulatorFeeds::State::pinnedChoice(
    const VideoHolder& holder) const {
    if (!pinned.contains(holder))
        return std::nullopt;
    const auto chosen = choices.find(holder);
    // Pinned without a choice: the outer optional has to be set around an empty inner one, since
    // an empty outer one would say that the holder is not pinned.
    if (chosen == choices.end())
        return std::optional<std::string>();
    return std::optional<std::string>(chosen->second);
}

// Stores or clears the choice without looking at the pins, and returns the feeds the holder no
// longer belongs on. With feeds for the empty id, A and B, choosing A returns the empty one and B;
// clearing the choice returns A and B.
std::vector<FeedPointer> SimulatorFeeds::State::recordChoice(const VideoHolder& holder,
                                                             const std::optional<std::string>& id) {
    if (id)
        choices[holder] = *id;
    else
        choices.erase(holder);
    const std::string kept = id.value_or(std::string());
    std::vector<FeedPointer> others;
    for (const auto& [deviceID, feed] : feeds) {
        if (deviceID != kept)
            others.push_back(feed);
    }
    return others;
}

std::vector<std::pair<Simulator, FeedPointer>> SimulatorFeeds::State::replaceBooted(
    std::unordered_map<std::string, Simulator> nowBooted) {
    std::vector<std::pair<Simulator, FeedPointer>> wentOff;
    // The old set is compared before it is replaced. Going from A and B to B and C reports A,
    // provided A has a feed; C is not reported, and the feeds stay in their map.
    for (const auto& [id, simulator] : booted) {
        if (nowBooted.contains(id))
            continue;
        if (const auto feed = feeds.find(id); feed != feeds.end())
            wentOff.emplace_back(simulator, feed->second);
    }
    booted = std::move(nowBooted);
    return wentOff;
}

bool SimulatorFeeds::State::hasViewOnlyPin(const Holders& holders) const {
    // Holders without a pin do not count, so an empty set or one of unpinned holders gives false.
    return std::any_of(holders.begin(), holders.end(), [&](const VideoHolder& holder) {
        const auto found = pinned.find(holder);
        return found != pinned.end() && found->second == access::AccessType::viewOnly;
    });
}

namespace {

// Stands in when no screen opener is supplied, so that the source can always call one; the display
// it yields is null.
asio::awaitable<std::shared_ptr<picture::Display>> openNothing(std::string) {
    co_return nullptr;
}

SimulatorFeed::Shared sharedByFeeds(const SimulatorFeeds::Services& services,
                                    std::function<void()> refreshFeeds) {
    // The pool is borrowed, and the default delivery function keeps a reference to it, so it must
    // outlive the feeds that are given that function.
    core::BlockingPool& blocking = services.blocking;
    return {.clock = services.clock,
            .deliveries =
                services.deliveries
                    ? services.deliveries
                    : [&blocking](core::UniqueFunction<void()> reply) { blocking.post(std::move(reply)); },
            .timers = services.timers,
            .main = services.main,
            .tasks = services.tasks,
            .open = services.openingScreen ? services.openingScreen : openNothing,
            .refreshFeeds = std::move(refreshFeeds),
            .noteInteraction = services.noteInteraction,
            .makeMembers = services.makeMembers};
}

}  // namespace

// weak_from_this is still empty during construction, so the refresh callback captures a shared
// slot that feedLocked fills later. Until then the callback does nothing.
SimulatorFeeds::SimulatorFeeds(Services services)
    : services_(std::move(services)),
      self_(std::make_shared<std::weak_ptr<SimulatorFeeds>>()),
      // A feed may outlive the registry: it reaches it weakly.
      feedShared_(sharedByFeeds(services_, [self = self_] {
          if (const auto feeds = self->lock())
              feeds->refresh();
      })) {
    state_.with([&](State& state) { state.stageChoice = services_.stageChoice; });
}

SimulatorFeeds::~SimulatorFeeds() = default;

// Requires the state's lock. Finding and adding happen under it, so two threads that ask for the
// same id get the same feed.
FeedPointer SimulatorFeeds::feedLocked(State& state, const std::string& id) {
    if (const auto found = state.feeds.find(id); found != state.feeds.end())
        return found->second;
    // Set before the first feed is made, under the lock every feed is made under.
    if (self_->expired())
        *self_ = weak_from_this();
    // makeMembers runs inside this constructor with the lock held, so it must not wait for
    // anything that needs the registry's state.
    auto made = std::make_shared<SimulatorFeed>(id, feedShared_);
    state.feeds.emplace(id, made);
    return made;
}

FeedPointer SimulatorFeeds::feed(const std::string& id) {
    return state_.with([&](State& state) { return feedLocked(state, id); });
}

std::vector<FeedPointer> SimulatorFeeds::allFeeds() {
    return state_.with([](State& state) {
        std::vector<FeedPointer> feeds;
        feeds.reserve(state.feeds.size());
        for (const auto& [id, feed] : state.feeds)
            feeds.push_back(feed);
        return feeds;
    });
}

HolderSimulator SimulatorFeeds::holderSimulator(const VideoHolder& holder, bool onlyIfPinned) {
    const Simulators list = cache_.orEmpty();
    return state_.with([&](State& state) -> HolderSimulator {
        const bool isPinned = state.pinned.contains(holder);
        // Here an unpinned holder gets the feed of no simulator, and no choice is recorded for it.
        if (!isPinned && onlyIfPinned)
            return {feedLocked(state, std::string()), std::nullopt};
        // The first lookup fixes an unpinned holder's choice, so that it stays on A when a later
        // listing puts B first. A pinned holder without a choice is not given one.
        if (!isPinned && !state.choices.contains(holder)) {
            if (auto first = firstBootedSimulatorID(list))
                state.choices[holder] = std::move(*first);
        }
        auto [id, simulator] = state.simulator(holder, list);
        // For a pinned holder whose simulator is off, the feed is still that simulator's, while
        // the simulator returned is empty.
        return {feedLocked(state, id.value_or(std::string())), std::move(simulator)};
    });
}

// Unlike holderSimulator, this neither records a choice nor makes a feed. Both steps use the same
// copy of the listing.
std::optional<Simulator> SimulatorFeeds::chosenSimulator(const VideoHolder& holder) {
    const Simulators list = cache_.orEmpty();
    const std::optional<std::string> id =
        withState([&](State& state) { return state.simulator(holder, list).first; });
    return bootedWithID(list, id);
}

std::optional<std::string> SimulatorFeeds::stageSimulatorID() {
    const Simulators list = cache_.orEmpty();
    return state_.with([&](State& state) {
        // The first booted simulator becomes the stage's choice once; while none is booted it
        // stays empty and the next call tries again.
        if (!state.stageChoice)
            state.stageChoice = firstBootedSimulatorID(list);
        return feeds::stageSimulatorID(state.stageChoice, list);
    });
}

FeedPointer SimulatorFeeds::stageFeed() {
    const Simulators list = cache_.orEmpty();
    return state_.with([&](State& state) {
        if (!state.stageChoice)
            state.stageChoice = firstBootedSimulatorID(list);
        // Choice and feed are settled under one lock. With nothing booted, the stage gets the feed
        // of the empty id.
        return feedLocked(state, feeds::stageSimulatorID(state.stageChoice, list).value_or(std::string()));
    });
}

std::optional<Simulator> SimulatorFeeds::bootedSimulator(const std::string& id) {
    // Goes by the last successful listing, so a simulator booted since then is not found yet.
    return bootedWithID(cache_.orEmpty(), id);
}

}  // namespace lumvane::feeds
