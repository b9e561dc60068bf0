/*
 * Carries out simulator operations in two layers. InstalledDriver forwards each call to the driver
 * installed at that moment, and XcodeDriver does the work through CoreSimulator, the device tool,
 * the HID connection or the input steps it was given. The input steps answer through callbacks,
 * which a wait cell shared by both sides turns into blocking calls with a deadline.
 * installXcodeDriver joins the layers at start-up; before that, calls give neutral answers.
 */
#include "simulators/SimulatorDriver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/Installed.h"
#include "base/Log.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {
namespace {

// One blocking wait: the answer cell shared with the work, which may outlive the wait.
template <typename T>
struct WaitCell {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<T> answer;  // Guarded by mutex.
};

// The outer optional tells whether an answer came in time; T may itself be optional, for work that
// ended without finding anything. The extra second lets work with its own limit of `seconds`
// report first: 4 gives a deadline of 5 s, counted from before `start` runs.
template <typename T>
std::optional<T> waitBlocking(const std::function<void(std::function<void(T)>)>& start, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds + 1.0));
    // Shared with the callback, so a late answer still writes to a live cell after this function
    // has returned.
    auto cell = std::make_shared<WaitCell<T>>();
    // The cell is not locked while `start` runs, so `start` may call back at once on this thread
    // without a deadlock.
    start([cell](T answer) {
        std::scoped_lock lock(cell->mutex);
        // Keeps the first answer and ignores repeated calls.
        if (!cell->answer)
            cell->answer.emplace(std::move(answer));
        cell->answered.notify_all();
    });
    std::unique_lock lock(cell->mutex);
    // The predicate is checked before sleeping, so an answer that came before the wait is not
    // missed, and a spurious wake-up does not end it.
    if (!cell->answered.wait_until(lock, deadline, [&] { return cell->answer.has_value(); }))
        return std::nullopt;
    // Moved out while the lock is still held. The moved-from optional in the cell stays engaged,
    // so a repeated answer is still ignored.
    return std::move(cell->answer);
}

}  // namespace

// Flattens the two optionals: a time-out and an answer without a point both become nothing.
std::optional<ScreenPoint> runDriverWaitBlocking(
    const std::function<void(std::function<void(std::optional<ScreenPoint>)>)>& start, double seconds) {
    auto answer = waitBlocking<std::optional<ScreenPoint>>(start, seconds);
    return answer ? *answer : std::nullopt;
}

bool runDriverReadBlocking(const std::function<void(std::function<void()>)>& start, double seconds) {
    // waitBlocking needs a value to store, so the plain completion is turned into `true`.
    // Capturing `start` by reference works because it is called only before waitBlocking returns;
    // `done` may be called later and is moved into the callback.
    const std::function<void(std::function<void(bool)>)> adapted = [&start](std::function<void(bool)> done) {
        start([done = std::move(done)] { done(true); });
    };
    return waitBlocking<bool>(adapted, seconds).has_value();
}

XcodeDriver::XcodeDriver(core::BlockingPool& blocking, bool hasDTUHIDParts,
                         std::shared_ptr<DriverInputSteps> steps, ScreenNotes& notes, XcodeLookup& xcode)
    : hasDTUHID(hasDTUHIDParts),
      blocking_(blocking),
      steps_(std::move(steps)),
      notes_(notes),
      xcode_(xcode) {}

core::Result<std::shared_ptr<SimulatorHID>, HIDFailure> XcodeDriver::openHID(const std::string& udid) {
    // Refuses before the connection code is entered when the framework lacks operations it needs.
    if (!hasDTUHID)
        return core::Failure(HIDFailure::noInput);
    LUMVANE_TRY_ASSIGN(auto opened, DTUHIDConnection::open(blocking_, udid, notes_, xcode_));
    return std::shared_ptr<SimulatorHID>(std::move(opened));
}

// The developer directory is asked for on each call instead of being kept, here and in the other
// CoreSimulator calls. Nothing comes back when the device is not found.
std::optional<core::WallTime> XcodeDriver::lastBootDate(const std::string& udid) {
    const auto device = coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    return device ? coreSimulatorLastBoot(*device) : std::nullopt;
}

bool XcodeDriver::rotate(const std::string& udid, bool left) {
    const auto run =
        runTool(xcode_.current().devicectlPath(),
                {"device", "orientation", "rotate", "--device", udid, left ? "left" : "right", "-q"},
                std::nullopt, false, {}, 5);
    // False covers both a tool that gave no result and one that ended with another status.
    return run && run->status == 0;
}

bool XcodeDriver::simulateMemoryWarning(const std::string& udid) {
    const auto device = coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    return device && coreSimulatorMemoryWarning(*device);
}

std::optional<int> XcodeDriver::quarterTurns(const std::string& udid) {
    // The source of the orientation is chosen anew on each call: the interface when the current
    // screen is one of several, otherwise the device's backboard.
    if (SimulatorScreen::current(udid, notes_, xcode_).isOneOfSeveral)
        return interfaceOrientation(udid, notes_, xcode_);
    const auto device = coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    return device ? backboardOrientation(*device) : std::nullopt;
}

KeyboardLayoutRef XcodeDriver::keyboardLayout(const std::string& udid) {
    return steps_ ? steps_->readSimulatorLayout(udid) : nullptr;
}

SavedPasteboardRef XcodeDriver::putPasteboardText(const std::string& udid, const std::string& text) {
    return steps_ ? steps_->putText(udid, text) : nullptr;
}

void XcodeDriver::restorePasteboard(const std::string& udid, const SavedPasteboardRef& saved) {
    if (steps_)
        steps_->restore(udid, saved);
}

// The wait gives up after 5 s, one more than the search's own 4 s. The closure holds its own
// pointer to the steps and a copy of the UDID, so it does not refer to this driver.
std::optional<ScreenPoint> XcodeDriver::focusedFieldPoint(const std::string& udid) {
    if (!steps_)
        return std::nullopt;
    auto steps = steps_;
    return runDriverWaitBlocking([steps, udid](auto done) { steps->findFocusedField(udid, std::move(done)); },
                                 4);
}

std::optional<ScreenPoint> XcodeDriver::pasteItemPoint(const std::string& udid) {
    if (!steps_)
        return std::nullopt;
    auto steps = steps_;
    // Fetched before the wait begins, so the time it takes comes on top of the deadline of 3 + 1
    // s.
    const auto titles = steps->pasteTitles(udid);
    return runDriverWaitBlocking(
        [steps, udid, titles](auto done) { steps->findPasteItem(udid, titles, std::move(done)); }, 3);
}

void XcodeDriver::awaitPasteTreeRead(const std::string& udid) {
    if (!steps_)
        return;
    auto steps = steps_;
    const auto titles = steps->pasteTitles(udid);
    // The result is dropped on purpose: the caller goes on in the same way whether the read ended
    // or the 1 + 1 s ran out.
    runDriverReadBlocking(
        [steps, udid, titles](auto done) { steps->readTreeForPaste(udid, titles, std::move(done)); }, 1);
}

void InstalledDriver::install(std::shared_ptr<SimulatorDriver> driver) {
    driver_.install(std::move(driver));
}

core::Result<std::shared_ptr<SimulatorHID>, HIDFailure> InstalledDriver::openHID(const std::string& udid) {
    // The local pointer keeps this driver alive until the call returns, even if another is
    // installed meanwhile. The methods below rely on the same.
    if (auto driver = driver_.get())
        return driver->openHID(udid);
    return core::Failure(HIDFailure::noInput);
}

std::optional<core::WallTime> InstalledDriver::lastBootDate(const std::string& udid) {
    auto driver = driver_.get();
    return driver ? driver->lastBootDate(udid) : std::nullopt;
}

bool InstalledDriver::rotate(const std::string& udid, bool left) {
    auto driver = driver_.get();
    // False means either that no driver is installed or that the driver could not do it; callers
    // cannot tell which.
    return driver && driver->rotate(udid, left);
}

bool InstalledDriver::simulateMemoryWarning(const std::string& udid) {
    auto driver = driver_.get();
    return driver && driver->simulateMemoryWarning(udid);
}

std::optional<int> InstalledDriver::quarterTurns(const std::string& udid) {
    auto driver = driver_.get();
    return driver ? driver->quarterTurns(udid) : std::nullopt;
}

KeyboardLayoutRef InstalledDriver::keyboardLayout(const std::string& udid) {
    auto driver = driver_.get();
    return driver ? driver->keyboardLayout(udid) : nullptr;
}

SavedPasteboardRef InstalledDriver::putPasteboardText(const std::string& udid, const std::string& text) {
    auto driver = driver_.get();
    return driver ? driver->putPasteboardText(udid, text) : nullptr;
}

// Goes to the driver installed now, which need not be the one that saved the pasteboard. Without a
// driver nothing is restored.
void InstalledDriver::restorePasteboard(const std::string& udid, const SavedPasteboardRef& saved) {
    if (auto driver = driver_.get())
        driver->restorePasteboard(udid, saved);
}

std::optional<ScreenPoint> InstalledDriver::focusedFieldPoint(const std::string& udid) {
    auto driver = driver_.get();
    // Nothing can mean no driver, no input steps, a time-out or no field found.
    return driver ? driver->focusedFieldPoint(udid) : std::nullopt;
}

std::optional<ScreenPoint> InstalledDriver::pasteItemPoint(const std::string& udid) {
    auto driver = driver_.get();
    return driver ? driver->pasteItemPoint(udid) : std::nullopt;
}

void InstalledDriver::awaitPasteTreeRead(const std::string& udid) {
    if (auto driver = driver_.get())
        driver->awaitPasteTreeRead(udid);
}

void installXcodeDriver(InstalledDriver& driver, core::BlockingPool& blocking, ScreenNotes& notes,
                        XcodeLookup& xcode, std::shared_ptr<DriverInputSteps> steps) {
    const auto& missing = DTUHIDConnection::findMissingCoreDeviceSymbols();
    // The driver is installed even when symbols are missing: only openHID is then refused, while
    // rotation, the pasteboard and the rest still work.
    driver.install(std::make_shared<XcodeDriver>(blocking, missing.empty(), std::move(steps), notes, xcode));
    if (!missing.empty()) {
        core::log("touches are off: this Xcode's CoreDevice lacks " + std::to_string(missing.size()) +
                  " symbols Lumvane uses");
    }
}

}  // namespace lumvane::simulators
