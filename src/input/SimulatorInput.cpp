/*
 * Performs one simulator's touch, key, typing and paste commands one at a time on a thread of its
 * own. run() wraps a command in a job, the worker's loop takes it off the queue, and perform()
 * checks the boot, lifts a leftover drag and hands the command on by kind. Touches and keys all
 * pass through sendWithResend(), which opens the connection on demand. A failure travels as a
 * thrown Failed up to perform(), which turns it into an outcome; the release timer and the last
 * step catch it themselves. The connection and the held touch carry over from one command to the
 * next.
 */
#include "input/SimulatorInput.h"

#include <algorithm>
#include <deque>
#include <stop_token>
#include <thread>

#include "base/Log.h"
#include "exec/WorkStop.h"
#include "simulators/FileHelpers.h"

namespace lumvane::input {

using simulators::HIDFailure;
using simulators::TouchPhase;
using Kind = TouchCommand::Kind;
using std::chrono::nanoseconds;

namespace {

class MonotonicTime final : public ActorTime {
  public:
    nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    // Cut short when the actor ends: a press or a pause between keys never holds up a quit.
    void sleep(nanoseconds duration) override { core::sleepUnlessStopped(duration); }
    void wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
              std::optional<nanoseconds> deadline) override {
        // Without a deadline only a notification, or a spurious wakeup, ends the wait; the loop
        // tolerates both because it looks at its whole state again after each return.
        if (deadline)
            wake.wait_until(lock,
                            std::chrono::steady_clock::time_point(
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(*deadline)));
        else
            wake.wait(lock);
    }
};

std::string_view caseName(HIDFailure failure) {
    switch (failure) {
        case HIDFailure::noInput:
            return "noInput";
        case HIDFailure::noScreen:
            return "noScreen";
        case HIDFailure::unavailable:
            return "unavailable";
        case HIDFailure::sessionEnded:
            return "sessionEnded";
    }
    return "unavailable";
}

// Casts toward zero in whole nanoseconds: 0.5 becomes 500,000,000.
nanoseconds fromSeconds(double seconds) {
    return std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(seconds));
}

// The kinds that leave a held touch alone: they do not begin a new gesture.
bool keepsHeldTouch(const TouchCommand& command) {
    switch (command.type) {
        case Kind::dragMove:
        case Kind::dragEnd:
        case Kind::typeText:
        case Kind::key:
        case Kind::memoryWarning:
            return true;
        // Without a position these are answered noPosition and send nothing, so a drag in progress
        // survives them. With a position they put down a finger of their own, and the held one
        // must be lifted first.
        case Kind::tap:
        case Kind::press:
        case Kind::dragStart:
        case Kind::scroll:
            return !command.hasPosition();
        default:
            return false;
    }
}

}  // namespace

ActorTime& ActorTime::monotonic() {
    static MonotonicTime time;
    return time;
}

// The actor's thread: a FIFO of jobs and one timer slot. Shared by the actor and its thread, so
// the thread may outlive the actor when the actor's last owner lets it go on that very thread.
struct SimulatorInput::Worker {
    using Job = core::UniqueFunction<void(bool cancelled)>;

    explicit Worker(ActorTime& time) : time(time) {}

    // Once the worker is quitting, the job runs right here on the caller's thread, as cancelled,
    // so its completion is still answered. That happens outside the lock because a job may call
    // back into the worker: the one from finish() calls quit(), which takes the same mutex.
    void post(Job job) {
        {
            std::scoped_lock lock(mutex);
            if (!quitting) {
                jobs.push_back(std::move(job));
                wake.notify_one();
                return;
            }
        }
        job(true);
    }

    // There is one slot, so a new deadline replaces the old one. The notification makes a waiting
    // loop start over with the new deadline.
    void arm(nanoseconds deadline) {
        std::scoped_lock lock(mutex);
        timerDeadline = deadline;
        wake.notify_one();
    }
    // Needs no notification: a loop still waiting on the old deadline wakes, finds the slot empty
    // and waits again.
    void park() {
        std::scoped_lock lock(mutex);
        timerDeadline.reset();
    }
    // Queued jobs are not dropped; the loop still runs each of them, as cancelled, before it
    // returns.
    void quit() {
        std::scoped_lock lock(mutex);
        quitting = true;
        wake.notify_one();
    }
    void loop() {
        // The tool runs and waits of a command answer to the actor's end.
        const core::WorkStopScope stopping(ending.get_token());
        std::unique_lock lock(mutex);
        for (;;) {
            // Jobs go before the timer. A drag move that is already queued when the deadline
            // passes therefore runs first and re-arms the timer, and the drag is not lifted under
            // it.
            if (!jobs.empty()) {
                Job job = std::move(jobs.front());
                jobs.pop_front();
                // Read under the lock, so a quit that comes later does not cancel the job already
                // in hand.
                const bool cancelled = quitting;
                lock.unlock();
                job(cancelled);
                job = {};  // may release the actor; never under the lock
                lock.lock();
                continue;
            }
            // Looked at only when the queue is empty, so no job goes unanswered. A timer still
            // armed at this point never fires.
            if (quitting)
                return;
            if (timerDeadline && time.now() >= *timerDeadline) {
                // Cleared before the call, so one deadline fires once and the callback is free to
                // arm the next.
                timerDeadline.reset();
                auto fire = timerFired;
                // The callback may hold the actor's last reference for a moment; the destructor
                // then runs here and calls quit(), which would deadlock if the mutex were still
                // held.
                lock.unlock();
                fire();
                fire = nullptr;
                lock.lock();
                continue;
            }
            time.wait(wake, lock, timerDeadline);
        }
    }

    ActorTime& time;
    std::function<void()> timerFired;  // set before the thread starts
    std::thread thread;
    // Asked by finish(): the running command stops at its next check and those queued are
    // answered at once.
    std::stop_source ending;

    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex.
    std::deque<Job> jobs;
    // A point on the clock of `time`; empty means no timer is armed.
    std::optional<nanoseconds> timerDeadline;
    bool quitting = false;
};

SimulatorInput::SimulatorInput(std::string deviceID, std::shared_ptr<simulators::SimulatorDriver> driver,
                               nanoseconds releaseAfter, ActorTime& time,
                               std::shared_ptr<PasteboardLocks> pasteboards)
    : deviceID_(std::move(deviceID)),
      driver_(std::move(driver)),
      releaseAfter_(releaseAfter),
      time_(time),
      pasteboards_(std::move(pasteboards)),
      worker_(std::make_shared<Worker>(time)) {}

// Building takes two steps because weak_from_this() yields a usable pointer only once a shared_ptr
// owns the actor. The thread starts last, when the timer callback is in place, and holds the
// worker rather than the actor, so it does not keep the actor alive.
std::shared_ptr<SimulatorInput> SimulatorInput::make(std::string deviceID,
                                                     std::shared_ptr<simulators::SimulatorDriver> driver,
                                                     nanoseconds releaseAfter, ActorTime& time,
                                                     std::shared_ptr<PasteboardLocks> pasteboards) {
    std::shared_ptr<SimulatorInput> input(new SimulatorInput(std::move(deviceID), std::move(driver),
                                                             releaseAfter, time, std::move(pasteboards)));
    // Weak, because the actor owns the worker: a strong pointer here would form a cycle and the
    // destructor would never run.
    input->worker_->timerFired = [weak = input->weak_from_this()] {
        if (const auto alive = weak.lock())
            alive->releaseTimerFired();
    };
    input->worker_->thread = std::thread([worker = input->worker_] { worker->loop(); });
    return input;
}

// Queued jobs hold the actor, so this runs only when none of them is left in the queue. A thread
// cannot join itself, hence the two ways out.
SimulatorInput::~SimulatorInput() {
    worker_->quit();
    // Let go on its own thread (its last command held it): the loop ends once that command
    // returns, touching only the worker it shares.
    if (worker_->thread.get_id() == std::this_thread::get_id())
        worker_->thread.detach();
    else if (worker_->thread.joinable())
        worker_->thread.join();
}

// The job holds the actor until it has been answered. `isSessionCurrent` must be callable, as it
// is invoked without a test for an empty function.
void SimulatorInput::run(SessionCheck isSessionCurrent, TouchCommand command, std::string holderKey,
                         int turns, Completion done) {
    auto job = [self = shared_from_this(), check = std::move(isSessionCurrent), command = std::move(command),
                holderKey = std::move(holderKey), turns, done = std::move(done)](bool cancelled) mutable {
        if (cancelled || self->isEnding() || !check()) {
            // Commands queued ahead of the last step of finish() arrive here uncancelled but with
            // the actor ending, and get sessionEnded; those behind it arrive cancelled and get
            // unavailable.
            done(cancelled ? InputOutcome::unavailable : InputOutcome::sessionEnded, 0);
            return;
        }
        const nanoseconds start = self->time_.now();
        // Kept in a member so that typing can ask it again before each key stroke and each paste.
        self->isSessionCurrent_ = std::move(check);
        const InputOutcome outcome = self->perform(command, holderKey, turns);
        // The check lives only as long as its command: what it holds must not outlive it here.
        self->isSessionCurrent_ = [] { return true; };
        // The seconds cover the performing only, not the time spent in the queue.
        done(outcome, std::chrono::duration<double>(self->time_.now() - start).count());
    };
    worker_->post(std::move(job));
}

bool SimulatorInput::locked() const {
    std::scoped_lock lock(lockedMutex_);
    return locked_;
}

// stop() calls this on its caller's thread while commands call it on the actor's, which is why the
// flag has a mutex of its own.
void SimulatorInput::setLocked(bool locked) {
    std::scoped_lock lock(lockedMutex_);
    locked_ = locked;
}

// The rest waits its turn behind the commands already queued. The held touch is forgotten without
// sending its end, and the actor stays usable: the next event opens a new connection.
void SimulatorInput::stop() {
    setLocked(false);
    auto forget = [self = shared_from_this()](bool) {
        self->held_.reset();
        self->parkReleaseTimer();
        self->connection_.reset();
    };
    worker_->post(std::move(forget));
}

void SimulatorInput::finish(core::UniqueFunction<void()> done) {
    // Requested before the job is queued, so that the running command is cut short instead of
    // being waited out.
    worker_->ending.request_stop();
    auto last = [self = shared_from_this(), done = std::move(done)](bool cancelled) mutable {
        if (!cancelled) {
            try {
                self->releaseHeld();
                self->flush();
            } catch (const Failed&) {
                // At quit a failure changes nothing.
            }
        }
        // Nothing runs after the last step: the thread ends now, also while the actor is held.
        self->worker_->quit();
        done();
    };
    worker_->post(std::move(last));
}

bool SimulatorInput::isEnding() const {
    return worker_->ending.stop_requested();
}

void SimulatorInput::checkEnding() const {
    if (isEnding())
        throw Failed{HIDFailure::sessionEnded};
}

InputOutcome SimulatorInput::perform(const TouchCommand& command, const std::string& holderKey, int turns) {
    // Starts afresh for each command. Lifting a leftover drag below already counts as a sent
    // event.
    hasSentEvent_ = false;
    try {
        // Comes before the lift: after a new boot the held touch is dropped here, and its end is
        // not sent to a simulator that never saw its start.
        checkBoot();
        if (!keepsHeldTouch(command))
            releaseHeld();
        const InputOutcome outcome = sendEvents(command, holderKey, turns);
        if (!held_)
            flush();
        return outcome;
    } catch (const Failed& failed) {
        // The touch is dropped without another attempt to lift it, so later moves of that drag are
        // answered released.
        held_.reset();
        parkReleaseTimer();
        if (failed.failure == HIDFailure::noScreen || failed.failure == HIDFailure::unavailable)
            core::log("input to " + deviceID_ +
                      " did not get through: " + std::string(caseName(failed.failure)));
        // Once an event got through, the command has had part of its effect, and the precise
        // reason gives way to unavailable. If the session ends after the "a" of "ab", the answer
        // is unavailable; before the "a" it is sessionEnded.
        if (failed.failure == HIDFailure::unavailable || hasSentEvent_)
            return InputOutcome::unavailable;
        switch (failed.failure) {
            case HIDFailure::noInput:
                return InputOutcome::noInput;
            case HIDFailure::noScreen:
                return InputOutcome::noScreen;
            default:
                return InputOutcome::sessionEnded;
        }
    }
}

InputOutcome SimulatorInput::sendEvents(const TouchCommand& command, const std::string& holderKey,
                                        int turns) {
    switch (command.type) {
        case Kind::tap:
        case Kind::press:
            return tapOrPress(command, turns);
        case Kind::scroll:
            if (!command.hasPosition())
                return InputOutcome::noPosition;
            return swipe(scrollPlan({*command.across, *command.down}, command.deltaAcross.value_or(0),
                                    command.deltaDown.value_or(0), turns));
        case Kind::home:
            return home(turns);
        case Kind::dragStart:
        case Kind::dragMove:
        case Kind::dragEnd:
            return drag(command, holderKey, turns);
        case Kind::key:
            return pressKey(command);
        case Kind::typeText:
            return typeText(command.text.value_or(""), turns);
        case Kind::rotateLeft:
        case Kind::rotateRight:
            if (!driver_->rotate(deviceID_, command.type == Kind::rotateLeft))
                return InputOutcome::unavailable;
            // Holds back the commands behind this one for 0.6 s after the driver has accepted the
            // rotation.
            sleep(0.6);
            return InputOutcome::done;
        case Kind::lock:
            sendKey(kPowerButton, true);
            sleep(0.1);
            sendKey(kPowerButton, false);
            // Reached only when both key events got through, since sendKey() throws otherwise.
            setLocked(true);
            return InputOutcome::done;
        case Kind::unlock:
            return unlock(turns);
        case Kind::memoryWarning:
            return driver_->simulateMemoryWarning(deviceID_) ? InputOutcome::done : InputOutcome::unavailable;
    }
    return InputOutcome::unavailable;
}

void SimulatorInput::checkBoot() {
    if (!connection_)
        return;
    const auto boot = driver_->lastBootDate(deviceID_);
    // An empty date counts as shut down and also differs from a recorded one. What is held here
    // belongs to the earlier boot, so it is all let go together.
    if (boot == connectedBoot_)
        return;
    core::log("input to " + deviceID_ + " drops its connection: the simulator " +
              (boot ? "booted again" : "shut down"));
    held_.reset();
    setLocked(false);
    parkReleaseTimer();
    connection_.reset();
}

simulators::SimulatorHID& SimulatorInput::ensureConnection() {
    if (!connection_) {
        // Read before the connection is opened. If the simulator boots in between, the recorded
        // date is the older one and the next checkBoot() reconnects; read afterwards, it would
        // pass a stale connection off as current.
        connectedBoot_ = driver_->lastBootDate(deviceID_);
        auto opened = driver_->openHID(deviceID_);
        if (!opened)
            throw Failed{opened.error()};
        connection_ = std::move(*opened);
    }
    return *connection_;
}

// Takes a callable rather than a connection because the second attempt runs on a different one.
template <typename Send>
void SimulatorInput::sendWithResend(const Send& send) {
    auto sent = send(ensureConnection());
    if (!sent) {
        if (sent.error() != HIDFailure::unavailable)
            throw Failed{sent.error()};
        // Must be cleared first, or ensureConnection() would hand back the connection that has
        // just refused.
        connection_.reset();
        sent = send(ensureConnection());
        if (!sent)
            throw Failed{sent.error()};
    }
    hasSentEvent_ = true;
}

void SimulatorInput::sendTouch(TouchPhase phase, ScreenEdge edge, ScreenPoint point) {
    sendWithResend([&](simulators::SimulatorHID& connection) {
        return connection.sendTouch(phase, edge, point.across, point.down);
    });
}

void SimulatorInput::sendKey(HIDKey key, bool isDown) {
    sendWithResend([&](simulators::SimulatorHID& connection) { return connection.sendKey(key, isDown); });
}

void SimulatorInput::flush() {
    if (connection_)
        connection_->flush();
}

void SimulatorInput::releaseHeld() {
    if (!held_)
        return;
    // Copied and cleared before sending: if the send throws, no touch and no timer remain, and the
    // lift is not tried twice.
    const HeldTouch touch = *held_;
    held_.reset();
    parkReleaseTimer();
    sendTouch(TouchPhase::end, touch.edge, touch.point);
}

// Runs on the actor's thread between commands, outside perform(), so a failure has to be caught
// here.
void SimulatorInput::releaseTimerFired() {
    if (!held_)
        return;
    try {
        releaseHeld();
        flush();
    } catch (const Failed&) {
        // The page learns of the lifted drag from its next drag command.
    }
    core::log("drag released: nothing from the page for " +
              simulators::formatDecimal(1, std::chrono::duration<double>(releaseAfter_).count()) + " s");
}

// Counts from now, so each call pushes the lift back: with one second, drag commands at 0.0 s and
// 0.9 s move the deadline from 1.0 s to 1.9 s.
void SimulatorInput::armReleaseTimer() {
    worker_->arm(time_.now() + releaseAfter_);
}

void SimulatorInput::parkReleaseTimer() {
    worker_->park();
}

void SimulatorInput::sleep(double seconds) {
    time_.sleep(fromSeconds(seconds));
}

InputOutcome SimulatorInput::tapOrPress(const TouchCommand& command, int turns) {
    if (!command.hasPosition())
        return InputOutcome::noPosition;
    const ScreenPoint point = mapPoint({*command.across, *command.down}, turns);
    sendTouch(TouchPhase::start, ScreenEdge::none, point);
    // When the actor ends the wait is cut short but does not throw, so the end below is still sent
    // and no finger stays down.
    sleep(command.type == Kind::tap ? 0.05 : command.duration.value_or(1.0));
    sendTouch(TouchPhase::end, ScreenEdge::none, point);
    return InputOutcome::done;
}

InputOutcome SimulatorInput::swipe(const SwipePlan& plan) {
    sendTouch(TouchPhase::start, plan.edge, plan.from);
    // Ten steps take 10 × 16 ms = 160 ms; the pause before the lift makes that 280 ms with a hold
    // at the end and 176 ms without.
    for (int i = 1; i <= plan.steps; ++i) {
        sleep(0.016);
        sendTouch(TouchPhase::position, plan.edge, plan.step(i));
    }
    sleep(plan.holdsAtEnd ? 0.12 : 0.016);
    sendTouch(TouchPhase::end, plan.edge, plan.liftPoint());
    return InputOutcome::done;
}

InputOutcome SimulatorInput::home(int turns) {
    // The driver's own reading of the rotation wins; the page's turns serve only when it has none.
    return swipe(homePlan(driver_->quarterTurns(deviceID_).value_or(turns)));
}

InputOutcome SimulatorInput::drag(const TouchCommand& command, const std::string& holderKey, int turns) {
    if (command.type == Kind::dragStart) {
        if (!command.hasPosition())
            return InputOutcome::noPosition;
        const ScreenPoint point = mapPoint({*command.across, *command.down}, turns);
        // Chosen from the page's coordinate as it came, not from the mapped point.
        const ScreenEdge edge = dragEdge(*command.down, turns);
        sendTouch(TouchPhase::start, edge, point);
        if (command.duration && *command.duration > 0)
            sleep(*command.duration);
        // Recorded only after the start got through, so a refused start leaves nothing to lift.
        held_ = HeldTouch{holderKey, point, edge};
    } else if (!held_ || held_->holder != holderKey) {
        // The timer may have lifted the drag already, or another holder owns it; either way
        // nothing is sent.
        return InputOutcome::released;
    }
    // A dragStart may carry a destination as well, and then touches down and moves in one command.
    if (command.toAcross && command.toDown && held_) {
        const ScreenPoint destination = mapPoint({*command.toAcross, *command.toDown}, turns);
        if (!(destination == held_->point)) {
            sendTouch(TouchPhase::position, held_->edge, destination);
            // Follows the finger, because releaseHeld() lifts at this point.
            held_->point = destination;
        }
    }
    if (command.type == Kind::dragEnd)
        releaseHeld();
    else
        armReleaseTimer();
    return InputOutcome::done;
}

InputOutcome SimulatorInput::pressKey(const TouchCommand& command) {
    // A missing code and one without a key are answered alike, before anything is sent.
    const auto key = command.code ? keyForCode(*command.code) : std::nullopt;
    if (!key)
        return InputOutcome::unknownKey;
    KeyStroke stroke{*key, {}};
    if (command.shift == true)
        stroke.modifiers.push_back(kLeftShift);
    if (command.option == true)
        stroke.modifiers.push_back(kLeftOption);
    return typeKeys({stroke});
}

InputOutcome SimulatorInput::typeText(const std::string& text, int turns) {
    const auto layout = driver_->keyboardLayout(deviceID_);
    const auto runs = (layout ? *layout : KeyboardLayout::us()).runs(text);
    // Looked at over the whole text up front, so that a missing field is reported before the first
    // run is typed. Text made of key runs alone does not need a known field.
    const bool pastes = std::any_of(runs.begin(), runs.end(),
                                    [](const TypingRun& run) { return run.kind == TypingRun::Kind::paste; });
    if (pastes && !driver_->focusedFieldPoint(deviceID_))
        return InputOutcome::noFocusedField;
    for (const TypingRun& run : runs) {
        const InputOutcome outcome =
            run.kind == TypingRun::Kind::keys ? typeKeys(run.keys) : pasteRun(run.paste, turns);
        // The first run that fails ends the typing; the runs before it stay in the field.
        if (outcome != InputOutcome::done)
            return outcome;
    }
    return InputOutcome::done;
}

InputOutcome SimulatorInput::typeKeys(const std::vector<KeyStroke>& strokes) {
    for (const KeyStroke& stroke : strokes) {
        // Both checks stand between strokes, so an ending session never leaves a modifier pressed.
        // A stroke takes about 40 ms, so 50 of them run for some two seconds.
        checkEnding();
        if (!isSessionCurrent_())
            throw Failed{HIDFailure::sessionEnded};
        for (const HIDKey modifier : stroke.modifiers)
            sendKey(modifier, true);
        sendKey(stroke.key, true);
        sleep(0.02);
        sendKey(stroke.key, false);
        // Released in reverse: Shift, Option, key down, then key, Option, Shift up.
        for (auto modifier = stroke.modifiers.rbegin(); modifier != stroke.modifiers.rend(); ++modifier)
            sendKey(*modifier, false);
        sleep(0.02);
    }
    return InputOutcome::done;
}

InputOutcome SimulatorInput::pasteRun(const std::string& text, int turns) {
    checkEnding();
    if (!isSessionCurrent_())
        throw Failed{HIDFailure::sessionEnded};
    // What was typed before must reach the field before the pasteboard changes.
    flush();
    // Asked again even though typeText() looked, because the runs typed since may have moved the
    // focus or the field.
    const auto field = driver_->focusedFieldPoint(deviceID_);
    if (!field)
        return hasSentEvent_ ? InputOutcome::unavailable : InputOutcome::noFocusedField;
    // Held until the old text is back. A paste request that holds it waits for touches queued
    // behind this command, so the run gives up at once instead of waiting.
    const auto pasteboard = pasteboards_ ? pasteboards_->tryTake(deviceID_) : std::nullopt;
    if (pasteboards_ && !pasteboard) {
        core::log("typing into " + deviceID_ + " could not paste: a paste request holds the pasteboard");
        return InputOutcome::unavailable;
    }
    const auto saved = driver_->putPasteboardText(deviceID_, text);
    if (!saved)
        return InputOutcome::unavailable;
    // Puts the old pasteboard back before passing a failure on; otherwise the typed text would
    // stay there.
    const auto touch = [&](ScreenPoint page, double hold) {
        const ScreenPoint point = mapPoint(page, turns);
        try {
            sendTouch(TouchPhase::start, ScreenEdge::none, point);
            sleep(hold);
            sendTouch(TouchPhase::end, ScreenEdge::none, point);
        } catch (const Failed&) {
            driver_->restorePasteboard(deviceID_, saved);
            throw;
        }
    };
    // A long press opens the edit menu.
    touch(*field, 0.8);
    flush();
    // checkEnding() would throw without restoring the pasteboard, so the test is spelled out. A
    // press cut short by the ending is also no basis for looking for the menu item.
    if (isEnding()) {
        driver_->restorePasteboard(deviceID_, saved);
        throw Failed{HIDFailure::sessionEnded};
    }
    const auto item = driver_->pasteItemPoint(deviceID_);
    if (!item) {
        driver_->restorePasteboard(deviceID_, saved);
        return InputOutcome::noPasteItem;
    }
    touch(*item, 0.05);
    flush();
    // Stands between the tap and the restore: with the old text put back too early, the field
    // could receive that instead.
    driver_->awaitPasteTreeRead(deviceID_);
    driver_->restorePasteboard(deviceID_, saved);
    return InputOutcome::done;
}

InputOutcome SimulatorInput::unlock(int turns) {
    sendKey(kPowerButton, true);
    sleep(0.1);
    sendKey(kPowerButton, false);
    // Sends the power press on its way before the 0.6 s wait begins.
    flush();
    sleep(0.6);
    const InputOutcome outcome = home(turns);
    // A failed swipe throws past this line, and the simulator stays remembered as it was.
    if (outcome == InputOutcome::done)
        setLocked(false);
    return outcome;
}

}  // namespace lumvane::input
