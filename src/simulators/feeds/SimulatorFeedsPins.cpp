/*
 * Changes which simulator a holder sees. Pins and switches are each recorded in one step under the
 * registry's lock, which also gathers the feeds the holder has to leave; those feeds are told only
 * after the lock is released. A pinned holder cannot switch.
 */
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::feeds {

using access::VideoHolder;
using simulators::Simulator;

void SimulatorFeeds::pin(const std::optional<std::string>& id, const VideoHolder& holder,
                         access::AccessType type) {
    std::vector<FeedPointer> others;
    const bool changed = state_.with([&](State& state) {
        const auto chosen = state.choices.find(holder);
        // An absent choice matches an absent `id`. Pinning an unpinned holder to nothing still
        // counts as a change, because the test below also needs an existing pin of the same type.
        const bool sameChoice = chosen == state.choices.end() ? !id : id && chosen->second == *id;
        const auto pinned = state.pinned.find(holder);
        if (sameChoice && pinned != state.pinned.end() && pinned->second == type)
            return false;
        state.pinned[holder] = type;
        others = state.recordChoice(holder, id);
        return true;
    });
    if (!changed)
        return;
    for (const auto& feed : others)
        feed->releaseHolder(holder);
}

void SimulatorFeeds::pinToFollowed(const std::optional<VideoHolder>& followed, const VideoHolder& holder,
                                   access::AccessType type) {
    std::optional<std::string> id;
    if (followed) {
        // Fetched before the registry's lock is taken, since the cache's lock must not be taken
        // under it.
        const Simulators list = cache_.orEmpty();
        const auto seen = withState([&](State& state) { return state.simulator(*followed, list).second; });
        if (seen)
            id = seen->identifier;
    }
    pin(id, holder, type);
}

std::optional<Simulator> SimulatorFeeds::switchHolder(const VideoHolder& holder, const std::string& id) {
    auto booted = bootedSimulator(id);
    if (!booted)
        return std::nullopt;
    std::vector<FeedPointer> others;
    const bool switched = state_.with([&](State& state) {
        // Checked in the same locked step as the recording, so a pin made after the lookup above
        // still wins.
        if (state.pinned.contains(holder))
            return false;
        others = state.recordChoice(holder, id);
        return true;
    });
    if (!switched)
        return std::nullopt;
    for (const auto& feed : others)
        feed->releaseHolder(holder);
    return booted;
}

asio::awaitable<HolderSimulator> SimulatorFeeds::resolveHolderSimulator(VideoHolder holder) {
    // Read before the await, because the pin may change while the listing runs.
    const bool wasPinned = withState([&](State& state) { return state.pinnedChoice(holder).has_value(); });
    co_await simulators(false);
    co_return holderSimulator(holder, wasPinned);
}

}  // namespace lumvane::feeds
