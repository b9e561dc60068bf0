/*
 * Decides which simulators a holder is shown and whether it may switch, and both answers turn on
 * its pin. Callers get a listing first and pass it on. A pinned holder is only compared with that
 * listing and nothing in the feeds changes for it, while an unpinned holder's switch is carried
 * out by switchHolder.
 */
#include "simulators/feeds/SimulatorChoice.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "base/Base64.h"

namespace lumvane::feeds {
namespace {

using access::VideoHolder;
using simulators::Simulator;

SimulatorChoice::Entry entryOf(const Simulator& simulator, bool isChosen) {
    return {simulator.identifier, simulator.name, simulator.system, isChosen};
}

// The two optionals mean different things: an empty outer one is a holder that is not pinned, an
// empty inner one a holder pinned to no simulator.
std::optional<std::optional<std::string>> pinnedChoice(SimulatorFeeds& feeds, const VideoHolder& holder) {
    return feeds.withState([&](SimulatorFeeds::State& state) { return state.pinnedChoice(holder); });
}

}  // namespace

asio::awaitable<Simulators> SimulatorChoice::listing(SimulatorFeeds& feeds) {
    auto listed = co_await feeds.simulators(false);
    // A failed listing falls back on the cached one, which is empty until a listing has succeeded.
    co_return listed ? std::move(*listed) : feeds.cachedSimulators().orEmpty();
}

std::optional<SimulatorChoice::ChoiceRequest> SimulatorChoice::ChoiceRequest::decode(
    const core::Bytes& body) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object and so is refused by the next test.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto identifier = json.find("identifier");
    // The type is tested before get, which would throw on a number or null.
    if (identifier == json.end() || !identifier->is_string())
        return std::nullopt;
    return ChoiceRequest{identifier->get<std::string>()};
}

std::vector<SimulatorChoice::Entry> SimulatorChoice::pinnedEntries(const std::optional<std::string>& choice,
                                                                   const Simulators& simulators) {
    std::vector<Entry> entries;
    for (const Simulator& simulator : simulators) {
        if (choice && simulator.identifier == *choice)
            entries.push_back(entryOf(simulator, true));
    }
    return entries;
}

std::vector<SimulatorChoice::Entry> SimulatorChoice::bootedEntries(const Simulators& simulators,
                                                                   const std::optional<std::string>& seen) {
    std::vector<Entry> entries;
    for (const Simulator& simulator : simulators) {
        if (simulator.isBooted)
            entries.push_back(entryOf(simulator, seen && simulator.identifier == *seen));
    }
    return entries;
}

// The feeds and the holder are taken by value because the coroutine uses them again after it has
// been suspended.
asio::awaitable<std::vector<SimulatorChoice::Entry>> SimulatorChoice::entries(
    std::shared_ptr<SimulatorFeeds> feeds, VideoHolder holder) {
    const Simulators simulators = co_await listing(*feeds);
    if (const auto pinned = pinnedChoice(*feeds, holder))
        co_return pinnedEntries(*pinned, simulators);
    const HolderSimulator seen = co_await feeds->resolveHolderSimulator(holder);
    co_return bootedEntries(simulators, seen.booted ? std::optional(seen.booted->identifier) : std::nullopt);
}

SimulatorChoice::Outcome SimulatorChoice::choose(SimulatorFeeds& feeds, const VideoHolder& holder,
                                                 const std::string& identifier,
                                                 const Simulators& simulators) {
    const auto pinned = pinnedChoice(feeds, holder);
    if (!pinned) {
        // The listing plays no part for an unpinned holder: switchHolder alone decides, and an
        // empty result is reported as notBooted.
        if (const auto switched = feeds.switchHolder(holder, identifier))
            return {switched->name, std::nullopt, holder.browserID + " now uses " + switched->name};
        return {{}, Refusal::notBooted, std::nullopt};
    }
    // A holder pinned to no simulator matches nothing here and ends as notListed.
    const auto fixed = std::find_if(simulators.begin(), simulators.end(), [&](const Simulator& simulator) {
        return *pinned && simulator.identifier == **pinned;
    });
    if (fixed == simulators.end())
        return {{}, Refusal::notListed, std::nullopt};
    // With a pin on A, asking for A succeeds without a log line, and asking for B is refused with
    // A's name in the outcome.
    if (fixed->identifier == identifier)
        return {fixed->name, std::nullopt, std::nullopt};
    return {fixed->name, Refusal::otherSimulator,
            holder.browserID + " asked for another simulator than " + fixed->name + ": refused"};
}

}  // namespace lumvane::feeds
