#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/UniqueFunction.h"
#include "input/Gestures.h"
#include "input/HIDKeys.h"
#include "input/KeyboardLayout.h"
#include "input/PasteboardLocks.h"
#include "input/TouchCommand.h"
#include "simulators/SimulatorDriver.h"
#include "simulators/feeds/SimulatorInput.h"

namespace lumvane::input {

// The time the input actor sleeps and times on: the monotonic clock, or a clock a test moves.
// Thread-safe.
class ActorTime {
  public:
    virtual ~ActorTime() = default;
    virtual std::chrono::nanoseconds now() const = 0;
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
    // Waits on `wake` (with `lock` held) until notified or, when given, until `deadline` on this
    // clock; may return early.
    virtual void wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                      std::optional<std::chrono::nanoseconds> deadline) = 0;

    // The monotonic clock (CLOCK_MONOTONIC through steady_clock).
    static ActorTime& monotonic();
};

// The HID input of one simulator: an actor whose commands run one at a time, in arrival order, on
// a dedicated thread of its own, which blocks for the gestures' waits and the driver's calls. It
// owns the simulator's HID connection (reopened after the simulator boots again, and once more
// when an event is refused), the one held touch of an unfinished drag with the timer that lifts
// it, and the remembered lock state. Made by the feed with the shared driver; its thread ends when
// the last owner lets it go. Thread-safe.
class SimulatorInput final : public feeds::SimulatorInput,
                             public std::enable_shared_from_this<SimulatorInput> {
  public:
    using SessionCheck = std::function<bool()>;
    // The outcome and the seconds the command took on the actor.
    using Completion = core::UniqueFunction<void(InputOutcome, double)>;

    // `driver` is shared with the other simulators; `time` is borrowed and must outlive the actor.
    // `pasteboards`: the simulators' pasteboard locks, which a paste run of typing takes (none
    // takes no lock).
    static std::shared_ptr<SimulatorInput> make(
        std::string deviceID, std::shared_ptr<simulators::SimulatorDriver> driver,
        std::chrono::nanoseconds releaseAfter = std::chrono::seconds(1),
        ActorTime& time = ActorTime::monotonic(), std::shared_ptr<PasteboardLocks> pasteboards = nullptr);
    ~SimulatorInput() override;
    SimulatorInput(const SimulatorInput&) = delete;
    SimulatorInput& operator=(const SimulatorInput&) = delete;

    const std::string& deviceID() const { return deviceID_; }

    // Queues one command: the session check is asked first (false: sessionEnded at once, nothing
    // sent), then the command is performed with `holderKey` owning its drag and `turns` the page's
    // quarter turns. `done` is called exactly once, on the actor's thread; also with unavailable
    // when the actor ends before the command ran.
    void run(SessionCheck isSessionCurrent, TouchCommand command, std::string holderKey, int turns,
             Completion done);

    bool locked() const override;
    void stop() override;
    // The actor's last step, for the application's quit: the running command stops at its next
    // check (a key, a paste, a wait) with sessionEnded, commands still queued are answered
    // sessionEnded without running, a held touch is lifted, and the actor's thread ends; `done` is
    // called on it then. Commands after it are answered unavailable at once.
    void finish(core::UniqueFunction<void()> done) override;

  private:
    struct Worker;
    struct Failed {
        simulators::HIDFailure failure;
    };

    SimulatorInput(std::string deviceID, std::shared_ptr<simulators::SimulatorDriver> driver,
                   std::chrono::nanoseconds releaseAfter, ActorTime& time,
                   std::shared_ptr<PasteboardLocks> pasteboards);

    // Everything below runs on the actor's thread.
    InputOutcome perform(const TouchCommand& command, const std::string& holderKey, int turns);
    InputOutcome sendEvents(const TouchCommand& command, const std::string& holderKey, int turns);
    void checkBoot();
    simulators::SimulatorHID& ensureConnection();
    // Sends one event; a refusal costs one new connection and one resend.
    template <typename Send>
    void sendWithResend(const Send& send);
    void sendTouch(simulators::TouchPhase phase, ScreenEdge edge, ScreenPoint point);
    void sendKey(HIDKey key, bool isDown);
    void flush();
    void releaseHeld();
    void releaseTimerFired();
    void armReleaseTimer();
    void parkReleaseTimer();
    void setLocked(bool locked);
    void sleep(double seconds);
    // True once finish() was asked for; checkEnding throws sessionEnded then.
    bool isEnding() const;
    void checkEnding() const;

    InputOutcome tapOrPress(const TouchCommand& command, int turns);
    InputOutcome swipe(const SwipePlan& plan);
    InputOutcome home(int turns);
    InputOutcome drag(const TouchCommand& command, const std::string& holderKey, int turns);
    InputOutcome pressKey(const TouchCommand& command);
    InputOutcome typeText(const std::string& text, int turns);
    InputOutcome typeKeys(const std::vector<KeyStroke>& strokes);
    InputOutcome pasteRun(const std::string& text, int turns);
    InputOutcome unlock(int turns);

    struct HeldTouch {
        std::string holder;
        ScreenPoint point;
        ScreenEdge edge = ScreenEdge::none;
    };

    const std::string deviceID_;
    const std::shared_ptr<simulators::SimulatorDriver> driver_;
    const std::chrono::nanoseconds releaseAfter_;
    ActorTime& time_;
    const std::shared_ptr<PasteboardLocks> pasteboards_;
    const std::shared_ptr<Worker> worker_;

    // The actor's thread only.
    std::shared_ptr<simulators::SimulatorHID> connection_;
    std::optional<core::WallTime> connectedBoot_;
    std::optional<HeldTouch> held_;
    bool hasSentEvent_ = false;
    SessionCheck isSessionCurrent_ = [] { return true; };

    mutable std::mutex lockedMutex_;
    bool locked_ = false;  // Guarded by lockedMutex_.
};

}  // namespace lumvane::input
