#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Clock.h"
#include "input/InputRefusal.h"
#include "input/TreeReader.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::input {

// What one reading of a simulator's accessibility tree shows a screen wait: the snapshot's
// signature and the labels and values of its elements.
struct TreeSight {
    std::int64_t signature = 0;
    std::vector<std::string> texts;
};

// One tree reading as a screen wait sees it: a sight, or why there is none.
struct TreeLook {
    enum class Problem {
        noAnswer,            // the tree did not answer (noTree)
        appWithoutElements,  // the app in front shows no elements (reopenApp)
    };
    std::variant<TreeSight, Problem> answer;
};

// Reads the tree of simulator `udid` once, on the simulator's serial tree queue. An empty one
// stands for a tree that never answers.
using TreeLooker = std::function<asio::awaitable<TreeLook>(std::string udid)>;

// The looker over `reader`: one read on the simulator's queue of `queues`, its snapshot's signature
// with every element's label and value, or why there is none. `queues` is borrowed and must outlive
// the looker's reads.
TreeLooker treeLookerOver(TreeReadQueues& queues, std::shared_ptr<TreeReader> reader);

// A screen wait: holds an agent's request until the simulator's screen has changed, is still,
// is ready for input, or shows (or no longer shows) a text, or until a time-out, then says what
// was seen. It watches the picture's visible changes and frame reads every 0.05 s and, when
// needed, the accessibility tree every 0.25 s or more. All its times are on the monotonic clock.
namespace ScreenWait {

inline constexpr core::BootTime kDistantPast{std::numeric_limits<core::BootTime::rep>::min() / 4};

// One wait, read from the request's query.
struct Request {
    bool needsChange = false;
    bool needsTouch = false;
    double quietSeconds = 0.5;
    double changeWindow = 3;
    double timeout = 10;
    core::BootTime since{};           // changes after this count
    std::optional<std::string> text;  // as sent
    bool isGone = false;

    bool operator==(const Request&) const = default;
};

// What has been seen so far.
struct Progress {
    core::BootTime lastScreenChange = kDistantPast;
    core::BootTime lastFrameRead = kDistantPast;
    bool isReady = false;
    std::optional<std::int64_t> treeSignature;
    std::optional<core::BootTime> firstTreeRead;
    core::BootTime lastTreeChange = kDistantPast;
    bool isShowingText = false;
    // The last reading that was no tree; cleared by the next tree.
    std::optional<TreeLook::Problem> treeProblem;
};

// The reply.
struct Outcome {
    bool changed = false;
    bool still = false;
    bool ready = false;
    double seconds = 0;         // rounded to hundredths
    std::optional<bool> found;  // text waits only

    bool operator==(const Outcome&) const = default;
};

using Result = std::variant<Outcome, InputRefusal>;

// A query value read as strtod reads it in the C locale, the whole value and nothing around it;
// none for a missing value, anything else, an infinity or a NaN.
std::optional<double> numberValue(const std::optional<std::string>& value);

// The value of the query item `name` of the request, none when it has none.
using QueryValue = std::function<std::optional<std::string>(std::string_view name)>;

// The wait the query asks for ("change", "ready", "quiet", "timeout", "window", "ago", "text",
// "gone"), read at `now`; bad numbers give the defaults, numbers out of bounds are brought within
// them.
Request makeRequest(const QueryValue& query, core::BootTime now);

// The result once the wait is over, none while it goes on. Pure.
std::optional<Result> judge(const Request& request, const Progress& progress, core::BootTime now,
                            double elapsedSeconds);

// The refusal a tree problem gives.
InputRefusal refusal(TreeLook::Problem problem);

// What the picture shows a wait at one step.
struct ScreenFacts {
    core::BootTime lastVisibleChange = kDistantPast;
    core::BootTime lastFrameRead = kDistantPast;
    bool isReady = false;  // a frame, the native size and a positive point scale are known
};

// What one wait watches.
struct Watched {
    std::string udid;
    std::function<ScreenFacts()> facts;  // cheap: short locks only
    std::function<bool()> isClosed;      // the request's connection ended
};

// What waits use of the application.
struct Services {
    TreeLooker lookAtTree;
    // Sleeps on the monotonic clock; false when the task was cancelled.
    std::function<asio::awaitable<bool>(core::BootTime)> sleep;
};

// Runs one wait: its result, or none when its connection closed or its task was cancelled.
asio::awaitable<std::optional<Result>> run(Request request, Watched watched, Services services,
                                           const core::Clock& clock);

// What the feed's viewers show a wait at `clock`'s now.
ScreenFacts feedFacts(const feeds::SimulatorFeed& feed, const core::Clock& clock);

// What `feed` shows a wait, and whether `peerEnded` (shared with the request's connection) says
// the connection ended. `feed` is kept by the facts.
Watched watchedFeed(feeds::FeedPointer feed, std::shared_ptr<const std::atomic<bool>> peerEnded);

// Keeps the simulator of `feed` watched for the wait's time-out and 30 s more.
void keepWatched(const Request& request, feeds::SimulatorFeed& feed);

}  // namespace ScreenWait

}  // namespace lumvane::input
