/*
 * Carries out the input steps of a simulator driver by handing them to the pasteboard, the
 * keyboard layouts and the tree reader. Pasteboard and layout calls ask the Xcode lookup for its
 * current answer each time instead of keeping one. The three waits share one polling loop and
 * differ in titles, limit and condition; without a tree reader they call `done` at once.
 */
#include "input/InputDriverSteps.h"

#include <chrono>
#include <thread>

#include "input/KeyboardLayout.h"
#include "simulators/Xcode.h"

namespace lumvane::input {
namespace {

constexpr double kPollInterval = 0.15;

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

// Seconds between the end of one read and the start of the next.
std::optional<PasteTreeView> pollPasteTree(PasteTreeReads& tree, const std::string& udid,
                                           const std::set<std::string>& titles, double limit, double interval,
                                           const std::function<bool(const PasteTreeView&)>& holds) {
    const auto deadline = Clock::now() + seconds(limit);
    // The answer of the previous round, kept for the case that the next read overruns the
    // deadline.
    std::optional<PasteTreeView> last;
    for (;;) {
        auto answer = tree.read(udid, titles);
        if (Clock::now() > deadline)
            return last;  // a read that answers after the deadline comes too late
        // A read that gave no view never satisfies the condition, so a failed read is not taken
        // for a change on the screen.
        if (answer && holds(*answer))
            return answer;
        const auto left = deadline - Clock::now();
        // Sleeps for the interval or the time left, whichever is shorter: with 0.05 s left and an
        // interval of 0.15 s it sleeps 0.05 s. The lower bound covers a deadline that passed since
        // the check above.
        std::this_thread::sleep_for(std::clamp(left, Clock::duration::zero(), seconds(interval)));
        // The time is used up, so the newest answer is returned although the condition did not
        // hold. Callers must look at the field they need, not just at whether a view came back.
        if (Clock::now() >= deadline)
            return answer;
        last = std::move(answer);
    }
}

InputDriverSteps::InputDriverSteps(simulators::XcodeLookup& xcode, std::optional<std::string> toolPath,
                                   std::shared_ptr<PasteTreeReads> tree)
    : xcode_(xcode), toolPath_(std::move(toolPath)), tree_(std::move(tree)) {}

Pasteboard::Tools InputDriverSteps::tools() const {
    return Pasteboard::Tools{xcode_.current().simctlPath(), toolPath_};
}

simulators::KeyboardLayoutRef InputDriverSteps::readSimulatorLayout(const std::string& udid) {
    return layouts_.readSimulatorLayout(udid, xcode_.current().developerDirectory);
}

simulators::SavedPasteboardRef InputDriverSteps::putText(const std::string& udid, const std::string& text) {
    return Pasteboard::putText(text, udid, tools());
}

void InputDriverSteps::restore(const std::string& udid, const simulators::SavedPasteboardRef& saved) {
    // With nothing saved, an empty SavedPasteboard is passed on, so the restore still runs.
    Pasteboard::restore(saved ? *saved : SavedPasteboard{}, udid, tools());
}

std::vector<std::string> InputDriverSteps::pasteTitles(const std::string& udid) {
    if (!tree_)
        return {};
    const auto titles = tree_->pasteTitles(udid);
    return {titles.begin(), titles.end()};
}

void InputDriverSteps::findFocusedField(const std::string& udid,
                                        std::function<void(std::optional<ScreenPoint>)> done) {
    if (!tree_) {
        done(std::nullopt);
        return;
    }
    // No titles are needed to find a focused field. After a timeout the view may lack the field,
    // and `done` then receives nothing.
    const auto view = pollPasteTree(*tree_, udid, {}, 4, kPollInterval,
                                    [](const PasteTreeView& seen) { return seen.focusedField.has_value(); });
    done(view ? view->focusedField : std::nullopt);
}

void InputDriverSteps::findPasteItem(const std::string& udid, const std::vector<std::string>& titles,
                                     std::function<void(std::optional<ScreenPoint>)> done) {
    if (!tree_) {
        done(std::nullopt);
        return;
    }
    const auto view =
        pollPasteTree(*tree_, udid, std::set<std::string>(titles.begin(), titles.end()), 3, kPollInterval,
                      [](const PasteTreeView& seen) { return seen.pasteItem.has_value(); });
    done(view ? view->pasteItem : std::nullopt);
}

void InputDriverSteps::readTreeForPaste(const std::string& udid, const std::vector<std::string>& titles,
                                        std::function<void()> done) {
    if (!tree_) {
        done();
        return;
    }
    // Waits for the paste item to be absent, the reverse of findPasteItem. The result is dropped
    // because `done` is called whether the item went away or the second ran out.
    pollPasteTree(*tree_, udid, std::set<std::string>(titles.begin(), titles.end()), 1, kPollInterval,
                  [](const PasteTreeView& seen) { return !seen.pasteItem.has_value(); });
    done();
}

}  // namespace lumvane::input
