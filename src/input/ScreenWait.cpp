/*
 * Runs a screen wait as two coroutines side by side: one judges every 50 ms whether the wait is
 * over, the other reads the accessibility tree at a slower pace and records what it finds in a
 * shared progress under a mutex. The judging loop copies that progress, fills in the picture's
 * facts and passes it to a decision function that neither waits nor locks. The query is turned
 * into bounded numbers first, and the later steps rely on those bounds. The last functions supply
 * the wait's inputs from a simulator feed and a tree reader.
 */
#include "input/ScreenWait.h"

#include <locale.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "input/TextFolding.h"
#include "input/TreeReply.h"

namespace lumvane::input::ScreenWait {
namespace {

using namespace std::chrono_literals;

constexpr core::BootTime kStep = 50ms;
constexpr core::BootTime kTreePace = 250ms;
// A picture counts as still only while frames keep being read: with none read for this long, the
// lack of changes proves nothing.
constexpr core::BootTime kFreshFrame = 2s;

core::BootTime seconds(double value) {
    return std::chrono::duration_cast<core::BootTime>(std::chrono::duration<double>(value));
}

double secondsOf(core::BootTime duration) {
    return std::chrono::duration<double>(duration).count();
}

// The C locale for number reading, made once; strtod_l never looks at the process's locale.
locale_t cLocale() {
    static const locale_t made = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return made;
}

// std::clamp needs low <= high and no NaN; numberValue refuses NaN, and each caller's bounds are
// in order.
double clamped(std::optional<double> value, double fallback, double low, double high) {
    return std::clamp(value.value_or(fallback), low, high);
}

// The progress a wait and its tree watch share; the lock is held only to copy or to update.
struct TreeWatch {
    std::mutex mutex;
    Progress progress;  // guarded by mutex
    std::atomic<bool> isStopped{false};

    Progress copy() {
        std::scoped_lock lock(mutex);
        return progress;
    }
};

// Folds each text of the sight but expects the wanted text folded already. The match is a
// substring of one single text, so a phrase split over two elements is not found.
bool showsText(const TreeSight& sight, const std::string& foldedWanted) {
    for (const auto& text : sight.texts) {
        if (foldedText(text).find(foldedWanted) != std::string::npos)
            return true;
    }
    return false;
}

// Reads the tree until the wait stops: every 0.25 s for a text, else every half quiet time (at
// least 0.25 s) and only once the picture has been still for 0.25 s.
asio::awaitable<void> watchTree(Request request, Watched watched, Services services, const core::Clock& clock,
                                std::shared_ptr<TreeWatch> watch) {
    // A quiet time of 2 s gives a reading every 1 s; one of 0.3 s would give 0.15 s and is raised
    // to 0.25 s.
    const core::BootTime interval =
        request.text ? kTreePace : std::max(seconds(request.quietSeconds * 0.5), kTreePace);
    const std::string wanted = request.text ? foldedText(*request.text) : std::string();
    while (!watch->isStopped.load()) {
        const bool isMoving =
            !request.text && clock.sinceBoot() - watched.facts().lastVisibleChange < kTreePace;
        if (!isMoving) {
            TreeLook look{TreeLook::Problem::noAnswer};
            if (services.lookAtTree)
                look = co_await services.lookAtTree(watched.udid);
            // Taken after the read, so a slow read dates a change to when it became known, and the
            // quiet time counts from there.
            const core::BootTime now = clock.sinceBoot();
            std::scoped_lock lock(watch->mutex);
            Progress& progress = watch->progress;
            // The first tree sets firstTreeRead and not lastTreeChange, since there is nothing to
            // compare it with; counted as a change, it would end a wait for one at once. A failed
            // reading leaves the signature in place, so the next tree is compared with the last
            // one seen before the failure.
            if (const auto* sight = std::get_if<TreeSight>(&look.answer)) {
                progress.treeProblem.reset();
                if (!progress.treeSignature)
                    progress.firstTreeRead = now;
                else if (*progress.treeSignature != sight->signature)
                    progress.lastTreeChange = now;
                progress.treeSignature = sight->signature;
                progress.isShowingText = request.text && showsText(*sight, wanted);
            } else {
                progress.treeProblem = std::get<TreeLook::Problem>(look.answer);
            }
        }
        if (watch->isStopped.load() || !co_await services.sleep(interval))
            co_return;
    }
}

}  // namespace

std::optional<double> numberValue(const std::optional<std::string>& value) {
    if (!value || value->empty())
        return std::nullopt;
    const char* start = value->c_str();
    // strtod skips leading white space, which a value must not have.
    if (static_cast<unsigned char>(*start) <= ' ')
        return std::nullopt;
    char* end = nullptr;
    const double number = ::strtod_l(start, &end, cLocale());
    // The end pointer must reach the full size: "5s" stops at the "s", and a value with a zero
    // byte inside stops there, so both are refused. "1e999" overflows to infinity and is refused
    // too.
    if (end == start || end != start + value->size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

Request makeRequest(const QueryValue& query, core::BootTime now) {
    Request request;
    request.needsChange = query("change") == "1";
    request.needsTouch = query("ready") == "1";
    request.quietSeconds = clamped(numberValue(query("quiet")), 0.5, 0.1, 10);
    request.timeout = clamped(numberValue(query("timeout")), 10, 0.5, 30);
    // Uses the time-out as its upper bound, so it must come after it: with timeout=2 and no
    // window, the default of 3 becomes 2.
    request.changeWindow = clamped(numberValue(query("window")), 3, 0, request.timeout);
    // Changes from shortly before the request count as well, by default those of the last 0.3 s.
    request.since = now - seconds(clamped(numberValue(query("ago")), 0.3, 0, 30));
    // A text that folds to nothing is dropped, as it would be found in every text; the wait then
    // goes by change, stillness or readiness, and "gone" has no effect.
    if (auto text = query("text"); text && !foldedText(*text).empty())
        request.text = std::move(text);
    request.isGone = query("gone") == "1";
    return request;
}

InputRefusal refusal(TreeLook::Problem problem) {
    return InputRefusal{problem == TreeLook::Problem::appWithoutElements ? InputRefusal::Kind::reopenApp
                                                                         : InputRefusal::Kind::noTree,
                        {}};
}

std::optional<Result> judge(const Request& request, const Progress& progress, core::BootTime now,
                            double elapsedSeconds) {
    // False while the last reading was a failure, even if an earlier one gave a tree; tree changes
    // and tree quiet are then left out and the picture decides alone.
    const bool isTreeKnown = progress.treeSignature && !progress.treeProblem;
    const core::BootTime lastChange = isTreeKnown
                                          ? std::max(progress.lastScreenChange, progress.lastTreeChange)
                                          : progress.lastScreenChange;
    const bool changed = lastChange > request.since;
    // Quiet in the tree starts at its first reading at the earliest. With a quiet time of 0.5 s, a
    // picture still since 10.0 s and a first tree at 10.3 s, the screen is still from 10.8 s.
    const core::BootTime treeSettled =
        std::max(progress.firstTreeRead.value_or(kDistantPast), progress.lastTreeChange);
    const core::BootTime quiet = seconds(request.quietSeconds);
    // Times not yet seen are kDistantPast, a quarter of the lowest value, so these subtractions do
    // not overflow. An unseen change then passes as long quiet, while an unseen frame fails the
    // freshness test.
    const bool still = now - progress.lastFrameRead < kFreshFrame &&
                       now - progress.lastScreenChange >= quiet &&
                       (!isTreeKnown || now - treeSettled >= quiet);
    Outcome outcome{changed, still, progress.isReady, std::round(elapsedSeconds * 100) / 100, std::nullopt};
    const bool isTimeUp = elapsedSeconds >= request.timeout;
    if (request.text) {
        outcome.found = progress.isShowingText;
        // Ends when the text shows, or with isGone when it does not. Without the isTreeKnown test
        // a wait for a text to go would end before the first reading, as isShowingText starts out
        // false.
        if (isTreeKnown && progress.isShowingText != request.isGone)
            return outcome;
        if (!isTimeUp)
            return std::nullopt;
        // Time is up with no failure on record: a tree seen gives the outcome, but if no reading
        // has ended yet, there is nothing to report and the wait is refused.
        if (!progress.treeProblem)
            return progress.treeSignature ? Result(outcome) : Result(refusal(TreeLook::Problem::noAnswer));
        // A tree that stopped answering after an earlier success still gives an outcome, with
        // found taken from the last tree. An app without elements is refused even then.
        if (*progress.treeProblem == TreeLook::Problem::noAnswer && progress.treeSignature)
            return outcome;
        return refusal(*progress.treeProblem);
    }
    bool isOver;
    // With needsTouch, readiness decides whether or not a change came. Otherwise a change that
    // does not come is given up once the screen is still and the window has passed: by default
    // after 3 s, with changed false, well before the 10 s time-out.
    if (request.needsChange && !changed)
        isOver = request.needsTouch ? progress.isReady : still && elapsedSeconds >= request.changeWindow;
    else
        isOver = request.needsTouch ? progress.isReady : still;
    if (isOver || isTimeUp)
        return outcome;
    return std::nullopt;
}

namespace {

// Judges the wait every 0.05 s until it is over: its result, or none when its connection closed
// or its task was cancelled.
asio::awaitable<std::optional<Result>> judgeUntilOver(Request request, Watched watched, Services services,
                                                      const core::Clock& clock,
                                                      std::shared_ptr<TreeWatch> watch) {
    const core::BootTime start = clock.sinceBoot();
    for (;;) {
        if (watched.isClosed())
            co_return std::nullopt;
        // The picture's facts go into this copy alone; the shared progress carries just what the
        // tree watch writes, so the two coroutines do not overwrite each other.
        Progress progress = watch->copy();
        const ScreenFacts facts = watched.facts();
        progress.lastScreenChange = facts.lastVisibleChange;
        progress.lastFrameRead = facts.lastFrameRead;
        progress.isReady = facts.isReady;
        const core::BootTime now = clock.sinceBoot();
        if (auto result = judge(request, progress, now, secondsOf(now - start)))
            co_return result;
        if (!co_await services.sleep(kStep))
            co_return std::nullopt;
    }
}

}  // namespace

asio::awaitable<std::optional<Result>> run(Request request, Watched watched, Services services,
                                           const core::Clock& clock) {
    auto watch = std::make_shared<TreeWatch>();
    // A wait for readiness alone needs no tree.
    if (!request.text && request.needsTouch)
        co_return co_await judgeUntilOver(std::move(request), std::move(watched), std::move(services), clock,
                                          std::move(watch));
    // The tree watch belongs to this wait: once the wait is judged over, the watch is cancelled
    // (a read it awaits is left to end on its queue) and the wait ends when it has.
    using namespace asio::experimental::awaitable_operators;
    // Both coroutines get their own copies of the request, the watched functions and the services,
    // but share the watch and refer to the same clock, which must outlive the wait. The first to
    // finish cancels the other.
    auto ended = co_await (judgeUntilOver(request, watched, services, clock, watch) ||
                           watchTree(request, watched, services, clock, watch));
    watch->isStopped.store(true);
    // Index 0 is the judging loop's answer, itself empty when the connection closed. The other
    // index means the tree watch ended first, which happens when its sleep reports a cancellation.
    if (auto* result = std::get_if<0>(&ended))
        co_return std::move(*result);
    co_return std::nullopt;
}

ScreenFacts feedFacts(const feeds::SimulatorFeed& feed, const core::Clock& clock) {
    ScreenFacts facts = feed.viewers().withState([](const picture::Viewers::State& state) {
        const bool isReady =
            state.latest && state.nativeSize && state.simulator && state.simulator->pointScale > 0;
        return ScreenFacts{state.lastVisibleChange, kDistantPast, isReady};
    });
    // The viewers note frame reads on the wall clock; their age places them on the monotonic one.
    if (const std::int64_t readAt = feed.viewers().frameReadAt(); readAt > 0) {
        // For example, a frame read 400 ms ago on the wall clock, seen at 100.0 s since boot, is
        // placed at 99.6 s. With no frame read, the distant past set above stays.
        const auto age = clock.now().time_since_epoch() - std::chrono::milliseconds(readAt);
        facts.lastFrameRead = clock.sinceBoot() - std::chrono::duration_cast<core::BootTime>(age);
    }
    return facts;
}

Watched watchedFeed(feeds::FeedPointer feed, std::shared_ptr<const std::atomic<bool>> peerEnded) {
    // Copied out before the feed pointer is moved into the facts function below.
    std::string udid = feed->deviceID();
    return Watched{std::move(udid),
                   [feed = std::move(feed)] { return feedFacts(*feed, feed->viewers().clock()); },
                   [peerEnded = std::move(peerEnded)] { return peerEnded->load(std::memory_order_acquire); }};
}

void keepWatched(const Request& request, feeds::SimulatorFeed& feed) {
    feed.viewers().keepWatched(seconds(request.timeout + 30));
}

}  // namespace lumvane::input::ScreenWait

namespace lumvane::input {

namespace {

// A coroutine of its own, holding its reader by value: the looker that starts it may go first.
asio::awaitable<TreeLook> lookAt(TreeReadQueues& queues, std::shared_ptr<TreeReader> reader,
                                 std::string udid) {
    // The work shares ownership of the reader, so a read still running on its queue after the wait
    // was cancelled keeps it alive.
    auto work = [reader, udid] { return reader->readTree(udid); };
    const TreeAnswer answer = co_await read(queues, udid, std::move(work));
    switch (answer.kind) {
        case TreeAnswer::Kind::read: {
            TreeSight sight{answer.snapshot.signature(), {}};
            for (const TreeElement& element : answer.snapshot.elements) {
                if (element.label)
                    sight.texts.push_back(*element.label);
                if (element.value)
                    sight.texts.push_back(*element.value);
            }
            co_return TreeLook{std::move(sight)};
        }
        case TreeAnswer::Kind::appWithoutElements:
            co_return TreeLook{TreeLook::Problem::appWithoutElements};
        case TreeAnswer::Kind::noAnswer:
            break;
    }
    co_return TreeLook{TreeLook::Problem::noAnswer};
}

}  // namespace

TreeLooker treeLookerOver(TreeReadQueues& queues, std::shared_ptr<TreeReader> reader) {
    // The lambda is no coroutine itself: it copies the reader into the frame of lookAt, which
    // therefore does not depend on the captures. The queues are held by plain pointer.
    return [queues = &queues, reader = std::move(reader)](std::string udid) {
        return lookAt(*queues, reader, std::move(udid));
    };
}

}  // namespace lumvane::input
