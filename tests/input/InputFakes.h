/*
 * Stands in for the clock and the simulator driver, so that the input actor can be tested without
 * a device or real delays. The actor opens a connection through FakeDriver, and what it sends
 * there goes as text into one EventLog shared with the paste steps, which lets a test compare the
 * order of everything noted. A test steers the outcomes through the driver's fields. The actor's
 * thread and the test's thread both reach this state, hence the atomics and mutexes.
 */
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "input/Pasteboard.h"
#include "input/SimulatorInput.h"

namespace lumvane::input::testing {

using simulators::HIDFailure;
using simulators::TouchPhase;

// A clock that moves only when the actor sleeps or the test moves it.
class MovedTime final : public ActorTime {
  public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
    // Returns at once and only moves the clock, so a long gesture takes no real time yet leaves
    // the right timestamps.
    void sleep(std::chrono::nanoseconds duration) override { now_ += duration.count(); }
    void wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
              std::optional<std::chrono::nanoseconds>) override {
        // The deadline is ignored and 2 ms of real time pass instead. The caller must check its
        // condition and the clock again after waking, which is how it notices an advance() that
        // notified nobody.
        wake.wait_for(lock, std::chrono::milliseconds(2));
    }
    void advance(std::chrono::nanoseconds step) { now_ += step.count(); }

  private:
    std::atomic<std::int64_t> now_{1'000'000'000};
};

// What a fake connection was given, as text: "start none 0.50 0.50", "key 12 4 down", "flush".
class EventLog {
  public:
    void add(std::string event) {
        std::scoped_lock lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> take() {
        std::scoped_lock lock(mutex_);
        // Leaves the log empty, so the next take() shows just what was added since this one.
        return std::exchange(events_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// A driver whose connections write to `events`; `refusals` events are refused (each refusal drops
// the connection's willingness for one event), `openFailure` makes every opening fail.
class FakeDriver final : public simulators::SimulatorDriver {
  public:
    class Connection final : public simulators::SimulatorHID {
      public:
        explicit Connection(FakeDriver& driver) : driver_(driver) {}
        core::Status<HIDFailure> sendTouch(TouchPhase phase, simulators::ScreenEdge edge, double across,
                                           double down) override {
            // Runs before the refusal is decided and without the mutex held, so the hook may lock
            // it and set refusals for this very touch.
            if (driver_.beforeTouch)
                driver_.beforeTouch();
            if (driver_.refuse())
                return core::Failure(HIDFailure::unavailable);
            // Both tables are indexed by the enumerators' values, so their order must follow that
            // of the enums.
            static constexpr const char* kPhases[] = {"start", "position", "end"};
            static constexpr const char* kEdges[] = {"none", "top", "left", "bottom", "right"};
            char text[64];
            // Coordinates are written with three decimals, so 0.5 reads 0.500 in the log.
            std::snprintf(text, sizeof text, "%s %s %.3f %.3f", kPhases[static_cast<int>(phase)],
                          kEdges[static_cast<int>(edge)], across, down);
            driver_.events.add(text);
            unflushed_ = true;
            return core::Done{};
        }
        core::Status<HIDFailure> sendKey(simulators::HIDKey key, bool isDown) override {
            if (driver_.refuse())
                return core::Failure(HIDFailure::unavailable);
            driver_.events.add("key " + std::to_string(key.page) + " " + std::to_string(key.usage) +
                               (isDown ? " down" : " up"));
            unflushed_ = true;
            return core::Done{};
        }
        // A barrier only follows events, as the device's parts keep it.
        void flush() override {
            // Repeated flushes, and a flush after refused events alone, leave no trace, because
            // only an accepted event sets the flag.
            if (std::exchange(unflushed_, false))
                driver_.events.add("flush");
        }

      private:
        FakeDriver& driver_;
        bool unflushed_ = false;
    };

    core::Result<std::shared_ptr<simulators::SimulatorHID>, HIDFailure> openHID(const std::string&) override {
        // Counted before the failure is decided, so failed openings count as well.
        ++opened;
        if (openFailure)
            return core::Failure(*openFailure);
        // The connection keeps a plain reference to the driver, which must therefore outlive it.
        return std::shared_ptr<simulators::SimulatorHID>(std::make_shared<Connection>(*this));
    }
    std::optional<core::WallTime> lastBootDate(const std::string&) override {
        std::scoped_lock lock(mutex);
        return boot;
    }
    bool rotate(const std::string&, bool) override { return canRotate; }
    bool simulateMemoryWarning(const std::string&) override { return true; }
    std::optional<int> quarterTurns(const std::string&) override { return orientation; }
    simulators::KeyboardLayoutRef keyboardLayout(const std::string&) override { return layout; }
    // The paste steps note themselves among the events: "field", "put <text>", "item", "menu",
    // "restore <saved text>".
    simulators::SavedPasteboardRef putPasteboardText(const std::string&, const std::string& text) override {
        events.add("put " + text);
        // The attempt is noted even when it fails. A null result stands for failure; otherwise the
        // saved text is the fixed "old", so a matching restore is noted as "restore old".
        return canPut ? std::make_shared<const SavedPasteboard>(SavedPasteboard{"old", {}}) : nullptr;
    }
    void restorePasteboard(const std::string&, const simulators::SavedPasteboardRef& saved) override {
        events.add("restore " + (saved ? saved->savedText : std::string("?")));
    }
    std::optional<simulators::ScreenPoint> focusedFieldPoint(const std::string&) override {
        std::scoped_lock lock(mutex);
        // Noted on each ask, found or not, so a test can count the attempts. The log's own mutex
        // is taken inside this one; EventLog never takes the driver's mutex, so the two cannot
        // block each other.
        events.add("field");
        if (fieldAnswers == 0)
            return std::nullopt;
        --fieldAnswers;
        return simulators::ScreenPoint{0.5, 0.25};
    }
    std::optional<simulators::ScreenPoint> pasteItemPoint(const std::string&) override {
        events.add("item");
        return hasPasteItem ? std::optional(simulators::ScreenPoint{0.5, 0.2}) : std::nullopt;
    }
    void awaitPasteTreeRead(const std::string&) override { events.add("menu"); }

    bool refuse() {
        std::scoped_lock lock(mutex);
        // One refusal is used up per event: with refusals at 2, the next two events fail and the
        // third goes through.
        if (refusals == 0)
            return false;
        --refusals;
        return true;
    }

    EventLog events;
    std::function<void()> beforeTouch;  // called before every touch event, on the actor's thread
    std::atomic<int> opened{0};
    std::optional<HIDFailure> openFailure;
    std::atomic<bool> canRotate{true};
    std::optional<int> orientation;
    std::mutex mutex;
    int refusals = 0;      // Guarded by mutex.
    int fieldAnswers = 0;  // how many focused-field asks find the field; guarded by mutex
    simulators::KeyboardLayoutRef layout;
    std::atomic<bool> canPut{true};
    std::atomic<bool> hasPasteItem{true};
    std::optional<core::WallTime> boot = core::WallTime(std::chrono::seconds(100));  // Guarded by mutex.
};

}  // namespace lumvane::input::testing
