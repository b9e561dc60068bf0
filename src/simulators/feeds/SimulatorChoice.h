#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "access/VideoHolder.h"
#include "base/Base64.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::feeds {

// The two routes by which a page or an agent sees the simulators it may watch and switches to
// another: "GET /api/simulators" and "POST /api/simulator". A pinned holder only ever sees and
// keeps its own simulator; any other holder sees every booted simulator and may switch among
// them. Each route's decision is a function of the request and the registry giving a `Reply`; the
// handlers only run it in a task and write what it gives.
class SimulatorChoice {
  public:
    // One listed simulator, written as {"identifier", "name", "system", "isChosen"}.
    struct Entry {
        std::string identifier;
        std::string name;
        std::string system;
        bool isChosen = false;
        bool operator==(const Entry&) const = default;
    };

    // The body of "POST /api/simulator": a JSON object with the text `identifier`; other keys are
    // ignored. None for anything else.
    struct ChoiceRequest {
        std::string identifier;
        static std::optional<ChoiceRequest> decode(const core::Bytes& body);
    };

    // Why a switch was refused.
    enum class Refusal {
        notBooted,       // an unpinned holder asked for a simulator that is not booted
        notListed,       // the pinned holder's simulator is not listed
        otherSimulator,  // the pinned holder asked for another simulator than its own
    };

    // The outcome of a switch: the name of the simulator the holder sees, or the refusal (with the
    // pinned simulator's name for otherSimulator); and the line to log, if any.
    struct Outcome {
        std::string name;
        std::optional<Refusal> refusal;
        std::optional<std::string> logLine;
    };

    // A pinned holder's entries: its choice, booted or not, when the list has it.
    static std::vector<Entry> pinnedEntries(const std::optional<std::string>& choice,
                                            const Simulators& simulators);
    // An unpinned holder's entries: the booted simulators, the one it sees chosen.
    static std::vector<Entry> bootedEntries(const Simulators& simulators,
                                            const std::optional<std::string>& seen);

    // The holder's entries, listing when the listing is old (the cached list when it fails).
    static asio::awaitable<std::vector<Entry>> entries(std::shared_ptr<SimulatorFeeds> feeds,
                                                       access::VideoHolder holder);
    // The switch of `holder` to `identifier` against the listing `simulators`: the name of the
    // simulator it sees afterwards, or why it was refused.
    static Outcome choose(SimulatorFeeds& feeds, const access::VideoHolder& holder,
                          const std::string& identifier, const Simulators& simulators);
    // The listing to choose against: listed afresh when the listing is old (the cached list when
    // it fails).
    static asio::awaitable<Simulators> listing(SimulatorFeeds& feeds);
};

}  // namespace lumvane::feeds
