/*
 * Lists the simulators and brings the feeds in line with them, one pass at a time. A pass starts
 * on the main executor, lists on the cooperative pool, returns to the main executor to refresh the
 * feeds, and stops the idle ones on the blocking pool. Every step hands over by posting, and each
 * way out of a pass leads to `passEnded`, which alone clears the running mark or starts the next
 * pass.
 */
#include <asio/co_spawn.hpp>
#include <exception>
#include <thread>

#include "base/Log.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::feeds {

using simulators::Simulator;

asio::awaitable<std::optional<Simulators>> SimulatorFeeds::simulators(bool force) {
    // Taken before the listing, so its age counts from the request: a listing that takes 3 s can
    // be reused for less than 7 s after it arrives.
    const core::BootTime now = services_.clock.sinceBoot();
    const bool isRecent = withState(
        [&](State& state) { return state.lastListing && now - *state.lastListing < kListingReuse; });
    if (isRecent && !force) {
        if (auto cached = cache_.get())
            co_return cached;
    }
    std::optional<simulators::SimulatorCatalog::Listed> listed;
    if (services_.lister)
        listed = co_await services_.lister();
    if (!listed)
        co_return cache_.orEmpty();
    if (!listed->ok()) {
        core::log("could not list the simulators: " + listed->error().describe());
        co_return std::nullopt;
    }
    cache_.set(listed->value());
    withState([&](State& state) {
        // Listings that overlap keep the newest moment, so the reuse window never moves back.
        if (!state.lastListing || *state.lastListing < now)
            state.lastListing = now;
    });
    co_return std::move(*listed).value();
}

void SimulatorFeeds::noteBooted(const Simulators& simulators) {
    std::unordered_map<std::string, Simulator> nowBooted;
    // When an identifier occurs twice among the booted ones, `emplace` keeps the first.
    for (const Simulator& simulator : simulators) {
        if (simulator.isBooted)
            nowBooted.emplace(simulator.identifier, simulator);
    }
    // Only the swap of the booted set needs the lock; the watchers are read and the callback is
    // called after it is released.
    const auto wentOff = withState([&](State& state) { return state.replaceBooted(std::move(nowBooted)); });
    for (const auto& [simulator, feed] : wentOff) {
        const Holders watchers = feed->watchingHolders();
        if (!watchers.empty())
            services_.noteShutDown(simulator, watchers);
    }
}

void SimulatorFeeds::refresh() {
    // Held weakly, so a queued request does not keep the registry alive. The two flags need no
    // lock because this work runs on the main executor.
    auto work = [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->isStopped_)
            return;
        if (self->isRefreshing_) {
            self->isRefreshWanted_ = true;
            return;
        }
        self->isRefreshing_ = true;
        self->isRefreshWanted_ = false;
        self->startPass();
    };
    services_.main->post(std::move(work));
}

void SimulatorFeeds::startPass() {
    // A watched feed without its display while the cache calls its simulator booted may be
    // waiting for a simulator that has just booted again: list afresh rather than reuse.
    const Simulators cached = cache_.orEmpty();
    bool force = false;
    for (const auto& feed : allFeeds()) {
        if (feed->isWanted() && !feed->hasOpenDisplay() && feed->isBootedIn(cached)) {
            force = true;
            break;
        }
    }
    auto self = shared_from_this();
    // Counts the listing until its task is destroyed, whether it ran to its end or not.
    struct Mark {
        explicit Mark(std::atomic<int>& count) : count(count) { ++count; }
        ~Mark() { --count; }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        std::atomic<int>& count;
    };
    // The mark is shared so that copies of this closure count as one listing, and it lives as long
    // as the last copy.
    auto listing = [self, force, mark = std::make_shared<Mark>(listings_)]() -> asio::awaitable<void> {
        auto listed = co_await self->simulators(force);
        auto next = [self, listed = std::move(listed)]() mutable {
            // A failed listing ends the pass with the booted set and the feeds untouched, so an
            // error is not mistaken for every simulator having gone off.
            if (!listed)
                return self->passEnded();
            self->noteBooted(*listed);
            self->refreshFeeds(std::move(*listed));
        };
        self->services_.main->post(std::move(next));
    };
    // Without this, an exception would leave `isRefreshing_` set, and later requests would only be
    // noted and never start a pass.
    auto ended = [self](std::exception_ptr error) {
        if (!error)
            return;
        core::log("the simulators refresh failed");
        self->services_.main->post([self] { self->passEnded(); });
    };
    asio::co_spawn(services_.tasks, std::move(listing), std::move(ended));
}

void SimulatorFeeds::refreshFeeds(Simulators simulators) {
    std::vector<FeedPointer> feeds = state_.with([&](State& state) {
        // With nothing booted, the empty key gives the no-simulator feed. At least one feed
        // therefore exists; with none, no `done` would be called and the pass would not end.
        feedLocked(state, firstBootedSimulatorID(simulators).value_or(std::string()));
        std::vector<FeedPointer> all;
        for (const auto& [id, feed] : state.feeds)
            all.push_back(feed);
        return all;
    });
    // Every feed refreshes at once; the idle feeds are stopped once the last has finished.
    auto shared = std::make_shared<const Simulators>(std::move(simulators));
    // A plain number is enough, since it is only counted down on the main executor, wherever
    // `done` is called. With three feeds it goes 3, 2, 1, 0, and the last one moves the pass on.
    auto remaining = std::make_shared<std::size_t>(feeds.size());
    auto self = shared_from_this();
    for (const auto& feed : feeds) {
        auto done = [self, shared, remaining] {
            auto counted = [self, shared, remaining] {
                if (--*remaining == 0)
                    self->stopIdleFeeds(*shared);
            };
            self->services_.main->post(std::move(counted));
        };
        feed->refresh(*shared, std::move(done));
    }
}

std::vector<FeedPointer> SimulatorFeeds::takeIdleFeeds(const Simulators& simulators) {
    return state_.with([&](State& state) {
        std::set<std::string> wanted;
        if (auto first = firstBootedSimulatorID(simulators))
            wanted.insert(*first);
        if (auto stage = feeds::stageSimulatorID(state.stageChoice, simulators))
            wanted.insert(*stage);
        // A chosen simulator keeps its feed even while it is off or unwatched.
        for (const auto& [holder, id] : state.choices)
            wanted.insert(id);
        std::vector<FeedPointer> idle;
        for (auto entry = state.feeds.begin(); entry != state.feeds.end();) {
            const FeedPointer& feed = entry->second;
            // The no-simulator feed stays for good. Choosing and removing happen under one lock,
            // so a feed cannot be chosen between this test and its removal.
            if (entry->first.empty() || wanted.contains(entry->first) || feed->isWanted()) {
                ++entry;
                continue;
            }
            // Copied before the erase, which destroys the map's own pointer and leaves `feed`
            // dangling.
            idle.push_back(feed);
            entry = state.feeds.erase(entry);
        }
        return idle;
    });
}

void SimulatorFeeds::stopIdleFeeds(const Simulators& simulators) {
    // Checked before any feed leaves the map, as the blocking pool may be about to go.
    if (isStopped_)
        return passEnded();
    auto idle = takeIdleFeeds(simulators);
    if (idle.empty())
        return passEnded();
    auto self = shared_from_this();
    auto stopping = [self, idle = std::move(idle)] {
        for (const auto& feed : idle) {
            feed->stop();
            auto logged = [id = feed->deviceID()] {
                core::log("stopped watching simulator " + id + ": nobody uses it");
            };
            self->services_.main->post(std::move(logged));
        }
        // Posted after the last stop, so the next pass cannot begin while these feeds are still
        // being stopped.
        self->services_.main->post([self] { self->passEnded(); });
    };
    services_.blocking.post(std::move(stopping));
}

void SimulatorFeeds::passEnded() {
    // `isRefreshing_` stays set from one pass to the next, so a request that arrives in the new
    // pass is noted instead of starting a second one alongside.
    if (isRefreshWanted_ && !isStopped_) {
        isRefreshWanted_ = false;
        return startPass();
    }
    isRefreshing_ = false;
}

bool SimulatorFeeds::waitForListings(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms. The count is tested before the deadline, so a `limit` of zero still gives
    // true when no listing is under way.
    while (listings_.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace lumvane::feeds
