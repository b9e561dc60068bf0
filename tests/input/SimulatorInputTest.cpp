/*
 * Sends touch, key and device commands to a SimulatorInput on a fake driver and compares each
 * outcome with the exact events the driver received. The fixture's run blocks until the command
 * has answered, so its commands go one after another; tests that need two commands under way, or a
 * session check of their own, call the input directly. Reading the events also empties them, so an
 * expectation covers just what came since the last reading. The actor works on its own thread,
 * which is why refusals, boot time and field answers are set under the driver's mutex between
 * commands.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "InputFakes.h"
#include "simulators/feeds/FeedsFixture.h"

namespace lumvane::input::testing {
namespace {

using feeds::testing::CapturedLog;
using Kind = TouchCommand::Kind;
using Events = std::vector<std::string>;

// A coordinate left out stays unset, which is how the tests make a command without a position.
TouchCommand command(Kind kind, std::optional<double> across = std::nullopt,
                     std::optional<double> down = std::nullopt) {
    TouchCommand made;
    made.type = kind;
    made.across = across;
    made.down = down;
    return made;
}

TouchCommand moveTo(Kind kind, double toAcross, double toDown) {
    TouchCommand made = command(kind);
    made.toAcross = toAcross;
    made.toDown = toDown;
    return made;
}

// Polls on the real clock for up to 5 s, for effects that the actor's thread brings about after a
// call has returned. The condition may run many times, so one that takes events uses them up at
// each try.
bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SimulatorInputTest : public ::testing::Test {
  protected:
    // Sends a command and waits for its answer. The callback borrows the local promise, so it has
    // to come exactly once: without it the wait would never end, and a second one would throw in
    // set_value.
    InputOutcome run(const TouchCommand& sent, const std::string& holder = "page-a", int turns = 0,
                     bool isSessionCurrent = true) {
        std::promise<InputOutcome> ended;
        auto done = [&ended](InputOutcome outcome, double) { ended.set_value(outcome); };
        input->run([isSessionCurrent] { return isSessionCurrent; }, sent, holder, turns, std::move(done));
        return ended.get_future().get();
    }

    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    MovedTime time;
    // Declared last because its initializer uses the driver and the clock. The one second is how
    // long a held drag may go without a word from its page.
    std::shared_ptr<SimulatorInput> input =
        SimulatorInput::make("UDID-1", driver, std::chrono::seconds(1), time);
};

TEST_F(SimulatorInputTest, TapsPressesAndScrollsSendTheirEvents) {
    struct Case {
        TouchCommand sent;
        int turns;
        InputOutcome outcome;
        Events events;
    };
    TouchCommand scroll = command(Kind::scroll, 0.5, 0.5);
    scroll.deltaDown = 0.3;
    // A quarter turn maps the page's point (across, down) to (1 - down, across): the tap at 0.25,
    // 0.1 lands at 0.900, 0.250. The scroll by 0.3 becomes a finger that moves the other way, from
    // 0.5 up to 0.2 in ten steps of 0.03. Half a position or none is refused before anything is
    // sent.
    const Case cases[] = {
        {command(Kind::tap, 0.25, 0.1),
         1,
         InputOutcome::done,
         {"start none 0.900 0.250", "end none 0.900 0.250", "flush"}},
        {command(Kind::press, 0.5, 0.5),
         0,
         InputOutcome::done,
         {"start none 0.500 0.500", "end none 0.500 0.500", "flush"}},
        {command(Kind::tap, 0.5), 0, InputOutcome::noPosition, {}},
        {command(Kind::scroll), 0, InputOutcome::noPosition, {}},
        {scroll,
         0,
         InputOutcome::done,
         {"start none 0.500 0.500", "position none 0.500 0.470", "position none 0.500 0.440",
          "position none 0.500 0.410", "position none 0.500 0.380", "position none 0.500 0.350",
          "position none 0.500 0.320", "position none 0.500 0.290", "position none 0.500 0.260",
          "position none 0.500 0.230", "position none 0.500 0.200", "end none 0.500 0.200", "flush"}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(run(each.sent, "page-a", each.turns), each.outcome) << each.sent.summary();
        EXPECT_EQ(driver->events.take(), each.events) << each.sent.summary();
    }
}

TEST_F(SimulatorInputTest, PressesLastTheirDurationOnTheMovedClock) {
    TouchCommand press = command(Kind::press, 0.5, 0.5);
    const auto before = time.now();
    EXPECT_EQ(run(press), InputOutcome::done);
    // A press without a duration lasts one second. The comparison is exact, so nothing else in the
    // command may move the clock.
    EXPECT_EQ(time.now() - before, std::chrono::seconds(1));
    press.duration = 2.5;
    const auto second = time.now();
    EXPECT_EQ(run(press), InputOutcome::done);
    EXPECT_EQ(time.now() - second, std::chrono::milliseconds(2500));
}

TEST_F(SimulatorInputTest, HomeFollowsTheInterfaceOrientationElseThePageTurns) {
    driver->orientation = 1;
    // The page reports three turns, yet the swipe starts at the left edge, as orientation 1 asks:
    // the driver's answer wins over the page's.
    EXPECT_EQ(run(command(Kind::home), "page-a", 3), InputOutcome::done);
    auto events = driver->events.take();
    // The size is asserted first because fixed positions are read below: 0 is the start, 1 to 8
    // are moves and 9 is the end. The numbers fit steps of 0.081, since 0.002 + 8 x 0.081 = 0.650
    // and the lift at 0.731 is one step further.
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events.front(), "start left 0.002 0.500");
    EXPECT_EQ(events[8], "position left 0.650 0.500");
    EXPECT_EQ(events[9], "end left 0.731 0.500");

    // With no orientation from the driver, the page's three turns decide, and the swipe comes from
    // the opposite edge, at 1 - 0.002 = 0.998.
    driver->orientation.reset();
    EXPECT_EQ(run(command(Kind::home), "page-a", 3), InputOutcome::done);
    EXPECT_EQ(driver->events.take().front(), "start right 0.998 0.500");
}

TEST_F(SimulatorInputTest, ATapLiftsAnotherPagesDragWhoseNextMoveIsReleased) {
    EXPECT_EQ(run(command(Kind::dragStart, 0.5, 0.99), "page-a"), InputOutcome::done);
    // A drag belongs to the page that started it. The other page's move is answered as released
    // and sends nothing, while the holder's next move still works.
    EXPECT_EQ(run(moveTo(Kind::dragMove, 0.4, 0.5), "page-b"), InputOutcome::released);
    EXPECT_EQ(run(moveTo(Kind::dragMove, 0.4, 0.5), "page-a"), InputOutcome::done);
    // The edge is settled at the start: a drag begun at 0.99 stays a bottom edge drag, even when
    // it has moved to the middle.
    EXPECT_EQ(driver->events.take(), (Events{"start bottom 0.500 0.990", "position bottom 0.400 0.500"}));

    EXPECT_EQ(run(command(Kind::tap, 0.1, 0.1), "page-b"), InputOutcome::done);
    // The old finger is lifted where it was last, at 0.400 0.500, before the new one goes down;
    // the screen never has two touches. One flush covers both.
    EXPECT_EQ(driver->events.take(),
              (Events{"end bottom 0.400 0.500", "start none 0.100 0.100", "end none 0.100 0.100", "flush"}));
    EXPECT_EQ(run(moveTo(Kind::dragMove, 0.3, 0.5), "page-a"), InputOutcome::released);
    EXPECT_TRUE(driver->events.take().empty());
}

TEST_F(SimulatorInputTest, ADragEndMovesThenLifts) {
    EXPECT_EQ(run(command(Kind::dragStart, 0.2, 0.2)), InputOutcome::done);
    EXPECT_EQ(run(moveTo(Kind::dragEnd, 0.6, 0.2)), InputOutcome::done);
    EXPECT_EQ(driver->events.take(), (Events{"start none 0.200 0.200", "position none 0.600 0.200",
                                             "end none 0.600 0.200", "flush"}));
}

TEST_F(SimulatorInputTest, AnAbandonedDragIsReleasedAfterOneSecond) {
    CapturedLog log;
    const std::string released = "drag released: nothing from the page for 1.0 s";
    EXPECT_EQ(run(command(Kind::dragStart, 0.5, 0.5)), InputOutcome::done);
    // The second starts anew at each command from the page. The move comes at 800 ms, so 800 ms
    // later the drag is 1600 ms old but still held; another 300 ms make 1100 ms of silence, and it
    // is released.
    time.advance(std::chrono::milliseconds(800));
    // A move to the point already held sends nothing but keeps the drag alive.
    EXPECT_EQ(run(moveTo(Kind::dragMove, 0.5, 0.5)), InputOutcome::done);
    time.advance(std::chrono::milliseconds(800));
    // Real time for the actor's thread to act on the moved clock. Without it the check for no
    // release could pass just because the thread had not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(log.count(released), 0u);
    time.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(eventually([&] { return log.count(released) == 1; }));
    EXPECT_EQ(driver->events.take(), (Events{"start none 0.500 0.500", "end none 0.500 0.500", "flush"}));
    EXPECT_EQ(run(moveTo(Kind::dragMove, 0.4, 0.4)), InputOutcome::released);
}

TEST_F(SimulatorInputTest, ARefusedEventIsResentOnceOnANewConnection) {
    CapturedLog log;
    {
        // The lock ends with its block, before run: the test waits there for the actor, whose
        // driver calls may need the same mutex.
        std::scoped_lock lock(driver->mutex);
        driver->refusals = 1;
    }
    EXPECT_EQ(run(command(Kind::tap, 0.5, 0.5)), InputOutcome::done);
    // One refusal costs one new connection and the command still succeeds. With two, the event is
    // refused on connection 2, sent again on connection 3 and refused there too, so the command
    // gives up. Only that final failure is logged.
    EXPECT_EQ(driver->opened, 2);
    {
        std::scoped_lock lock(driver->mutex);
        driver->refusals = 2;
    }
    EXPECT_EQ(run(command(Kind::tap, 0.5, 0.5)), InputOutcome::unavailable);
    EXPECT_EQ(driver->opened, 3);
    EXPECT_EQ(log.count("input to UDID-1 did not get through: unavailable"), 1u);
}

TEST_F(SimulatorInputTest, FailuresBeforeAnyEventKeepTheirOwnOutcome) {
    CapturedLog log;
    driver->openFailure = HIDFailure::noInput;
    EXPECT_EQ(run(command(Kind::tap, 0.5, 0.5)), InputOutcome::noInput);
    EXPECT_EQ(run(command(Kind::home)), InputOutcome::noInput);
    driver->openFailure = HIDFailure::noScreen;
    EXPECT_EQ(run(command(Kind::lock)), InputOutcome::noScreen);
    // The whole log is compared, so the two noInput failures must have left no line. The failed
    // lock must not count as a lock either.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"input to UDID-1 did not get through: noScreen"}));
    EXPECT_FALSE(input->locked());
}

TEST_F(SimulatorInputTest, ASessionEndedBeforeTheCommandSendsNothing) {
    // The session check is asked before a connection is opened, so an ended session costs the
    // simulator nothing.
    EXPECT_EQ(run(command(Kind::tap, 0.5, 0.5), "page-a", 0, false), InputOutcome::sessionEnded);
    EXPECT_TRUE(driver->events.take().empty());
    EXPECT_EQ(driver->opened, 0);
}

TEST_F(SimulatorInputTest, ANewBootOrAShutDownGetsANewConnection) {
    const struct {
        std::optional<core::WallTime> boot;
        const char* line;
    } cases[] = {
        {core::WallTime(std::chrono::seconds(200)),
         "input to UDID-1 drops its connection: the simulator booted again"},
        {std::nullopt, "input to UDID-1 drops its connection: the simulator shut down"},
    };
    // The first lock opens connection 1 and the tap after the new boot opens 2. The second round's
    // lock goes over connection 2, and the tap after the shut-down opens 3. The lock state belongs
    // to the boot, so it is dropped along with the connection.
    int opened = 1;
    for (const auto& [boot, line] : cases) {
        SCOPED_TRACE(line);
        CapturedLog log;
        EXPECT_EQ(run(command(Kind::lock)), InputOutcome::done);
        EXPECT_TRUE(input->locked());
        {
            std::scoped_lock lock(driver->mutex);
            driver->boot = boot;
        }
        EXPECT_EQ(run(command(Kind::tap, 0.5, 0.5)), InputOutcome::done);
        EXPECT_EQ(log.count(line), 1u);
        EXPECT_EQ(driver->opened, ++opened);
        EXPECT_FALSE(input->locked());
    }
}

TEST_F(SimulatorInputTest, AnUnlockWhoseHomeSwipeFailsLeavesTheSimulatorLocked) {
    EXPECT_EQ(run(command(Kind::lock)), InputOutcome::done);
    // The refusal is set only when a touch is about to go out, after the unlock's key press has
    // passed. Set before the command, it could be used up by that key press, and the swipe would
    // get through.
    driver->beforeTouch = [this] {
        std::scoped_lock lock(driver->mutex);
        driver->refusals = 1;
    };
    EXPECT_EQ(run(command(Kind::unlock)), InputOutcome::unavailable);
    EXPECT_TRUE(input->locked());
    // The first three events are the lock's and the next three the unlock's, which presses the
    // same key; the refused swipe leaves no event.
    EXPECT_EQ(driver->events.take(),
              (Events{"key 12 48 down", "key 12 48 up", "flush", "key 12 48 down", "key 12 48 up", "flush"}));
}

TEST_F(SimulatorInputTest, DeviceActions) {
    EXPECT_EQ(run(command(Kind::lock)), InputOutcome::done);
    EXPECT_EQ(driver->events.take(), (Events{"key 12 48 down", "key 12 48 up", "flush"}));
    EXPECT_TRUE(input->locked());
    EXPECT_EQ(run(command(Kind::unlock)), InputOutcome::done);
    EXPECT_FALSE(input->locked());

    const auto before = time.now();
    EXPECT_EQ(run(command(Kind::rotateLeft)), InputOutcome::done);
    EXPECT_GE(time.now() - before, std::chrono::milliseconds(600));
    driver->canRotate = false;
    EXPECT_EQ(run(command(Kind::rotateRight)), InputOutcome::unavailable);
    EXPECT_EQ(run(command(Kind::memoryWarning)), InputOutcome::done);

    // Throws away what the unlock and the actions after it sent, so that the next comparison sees
    // key events only.
    driver->events.take();
    TouchCommand key = command(Kind::key);
    key.code = "KeyA";
    key.shift = true;
    EXPECT_EQ(run(key), InputOutcome::done);
    // Shift goes down before the key and up after it, as separate strokes of key 225 around key 4.
    // A code that has no key, such as F1, is answered as unknownKey.
    EXPECT_EQ(driver->events.take(),
              (Events{"key 7 225 down", "key 7 4 down", "key 7 4 up", "key 7 225 up", "flush"}));
    key.code = "F1";
    EXPECT_EQ(run(key), InputOutcome::unknownKey);
}

TEST_F(SimulatorInputTest, StopForgetsTheLock) {
    EXPECT_EQ(run(command(Kind::lock)), InputOutcome::done);
    input->stop();
    EXPECT_FALSE(input->locked());
}

TEST_F(SimulatorInputTest, QuitLiftsTheHeldDragAndRefusesWhatComesAfter) {
    EXPECT_EQ(run(command(Kind::dragStart, 0.5, 0.5)), InputOutcome::done);
    std::promise<void> finished;
    // The lift happens on the actor's thread, so the events are read only once the callback has
    // come.
    input->finish([&finished] { finished.set_value(); });
    finished.get_future().get();
    EXPECT_EQ(driver->events.take(), (Events{"start none 0.500 0.500", "end none 0.500 0.500", "flush"}));

    EXPECT_EQ(run(command(Kind::tap, 0.5, 0.5)), InputOutcome::unavailable);
    EXPECT_EQ(driver->events.take(), Events{});
}

// Typing 500 strokes takes 20 s: a quit stops it at the next stroke, answers what was queued
// behind it without running it, and the actor's thread ends.
TEST_F(SimulatorInputTest, QuitStopsTypingAtTheNextStrokeAndAnswersTheQueue) {
    TouchCommand typed = command(Kind::typeText);
    typed.text = std::string(500, 'a');
    std::promise<void> finished;
    // The count is shared because the check may be copied on its way into the actor; every copy
    // has to count in the same place.
    auto checks = std::make_shared<std::atomic<int>>(0);
    // The third check comes before the second stroke: the quit is asked for then, from the
    // actor's own thread, so the test knows exactly where it lands.
    auto check = [this, checks, &finished] {
        // The first check precedes the command and the second the first stroke. This call runs on
        // the actor's own thread, so finish must return without waiting for that thread to end, or
        // it would wait for itself.
        if (++*checks == 3)
            input->finish([&finished] { finished.set_value(); });
        // The session stays current, so the typing ends because of the quit and not because of its
        // check.
        return true;
    };
    std::promise<InputOutcome> typing;
    input->run(check, typed, "page-a", 0, [&typing](InputOutcome got, double) { typing.set_value(got); });
    std::promise<InputOutcome> queued;
    input->run([] { return true; }, command(Kind::tap, 0.5, 0.5), "page-a", 0,
               [&queued](InputOutcome got, double) { queued.set_value(got); });

    // Typing that had begun ends as unavailable, while the tap that never ran is answered as
    // sessionEnded. The stroke whose check asked for the quit is still typed, which makes two
    // strokes in the events below.
    EXPECT_EQ(typing.get_future().get(), InputOutcome::unavailable);
    EXPECT_EQ(queued.get_future().get(), InputOutcome::sessionEnded);
    finished.get_future().get();
    EXPECT_EQ(driver->events.take(),
              (Events{"key 7 4 down", "key 7 4 up", "key 7 4 down", "key 7 4 up", "flush"}));
}

// A press of minutes on the real clock: the quit cuts its wait short and lifts the finger.
TEST(SimulatorInputQuitTest, QuitCutsALongPressShortAndLiftsTheTouch) {
    auto driver = std::make_shared<FakeDriver>();
    // Made without a clock of the test's own, so the press really waits and the quit has to wake
    // it.
    auto input = SimulatorInput::make("UDID-1", driver);
    TouchCommand press = command(Kind::press, 0.5, 0.5);
    press.duration = 300;
    std::promise<InputOutcome> pressed;
    input->run([] { return true; }, press, "page-a", 0,
               [&pressed](InputOutcome got, double) { pressed.set_value(got); });
    ASSERT_TRUE(eventually([&] { return driver->opened > 0; }));
    // Waits until the finger is down, since a quit before that would test something else. Reading
    // takes the start event out, so the last comparison holds only the end and the flush.
    ASSERT_TRUE(eventually([&] {
        const auto events = driver->events.take();
        return !events.empty() && events.front() == "start none 0.500 0.500";
    }));
    std::promise<void> finished;
    input->finish([&finished] { finished.set_value(); });
    // A press cut short still counts as done: the finger went down and was lifted.
    EXPECT_EQ(pressed.get_future().get(), InputOutcome::done);
    finished.get_future().get();
    EXPECT_EQ(driver->events.take(), (Events{"end none 0.500 0.500", "flush"}));
}

// US keys (the driver gives no layout): "a" is key 4, Return 40; "é" is pasted.
TEST_F(SimulatorInputTest, TypingTypesWhatTheLayoutCanAndPastesTheRest) {
    const Events keyA{"key 7 4 down", "key 7 4 up"};
    // A paste puts the text on the pasteboard, taps the field, looks up the paste item and taps
    // that, waits on the menu and puts the old content back.
    const Events pasted{"put é",
                        "start none 0.500 0.250",
                        "end none 0.500 0.250",
                        "flush",
                        "item",
                        "start none 0.500 0.200",
                        "end none 0.500 0.200",
                        "flush",
                        "menu",
                        "restore old"};
    const auto join = [](std::initializer_list<Events> parts) {
        Events all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        std::string text;
        int fieldAnswers;
        bool canPut;
        bool hasPasteItem;
        InputOutcome outcome;
        Events events;
    };
    // The field is looked up twice: before the first stroke, so that a text in need of pasting
    // types nothing when no field has the focus, and again right before the paste. With one answer
    // for "aé" the "a" is therefore typed and the second lookup fails. "\r\n" is a single Return.
    // The old pasteboard comes back even when no paste item is found, but not after a failed put.
    const Case cases[] = {
        {"", 0, true, true, InputOutcome::done, {}},
        {"a\r\n", 0, true, true, InputOutcome::done, join({keyA, {"key 7 40 down", "key 7 40 up", "flush"}})},
        {"é", 0, true, true, InputOutcome::noFocusedField, {"field"}},
        {"aé", 2, true, true, InputOutcome::done, join({{"field"}, keyA, {"flush", "field"}, pasted})},
        {"é",
         2,
         true,
         false,
         InputOutcome::noPasteItem,
         {"field", "field", "put é", "start none 0.500 0.250", "end none 0.500 0.250", "flush", "item",
          "restore old"}},
        {"aé", 1, true, true, InputOutcome::unavailable, join({{"field"}, keyA, {"flush", "field"}})},
        {"é", 2, false, true, InputOutcome::unavailable, {"field", "field", "put é"}},
    };
    for (const auto& c : cases) {
        {
            // The answers are used up by each run, so every case sets its own number.
            std::scoped_lock lock(driver->mutex);
            driver->fieldAnswers = c.fieldAnswers;
        }
        driver->canPut = c.canPut;
        driver->hasPasteItem = c.hasPasteItem;
        TouchCommand typed = command(Kind::typeText);
        typed.text = c.text;
        EXPECT_EQ(run(typed), c.outcome) << c.text;
        EXPECT_EQ(driver->events.take(), c.events) << c.text;
    }
}

TEST_F(SimulatorInputTest, ATouchRefusedDuringAPastePutsThePasteboardBack) {
    {
        std::scoped_lock lock(driver->mutex);
        driver->fieldAnswers = 2;
        // Two refusals stop the tap on the field both at the first try and on the new connection.
        // By then the text is on the pasteboard, so the old content has to be restored although
        // the paste has failed.
        driver->refusals = 2;
    }
    TouchCommand typed = command(Kind::typeText);
    typed.text = "é";
    EXPECT_EQ(run(typed), InputOutcome::unavailable);
    EXPECT_EQ(driver->events.take(), (Events{"field", "field", "put é", "restore old"}));
}

TEST_F(SimulatorInputTest, AnEndedSessionStopsTypingBetweenTwoStrokes) {
    TouchCommand typed = command(Kind::typeText);
    typed.text = "abc";
    // The check is asked once before the command and once before every stroke.
    for (const auto& [answers, outcome, events] :
         {std::tuple{1, InputOutcome::sessionEnded, Events{}},
          std::tuple{2, InputOutcome::unavailable, Events{"key 7 4 down", "key 7 4 up"}}}) {
        // Counts down the checks that pass. With 1, only the check before the command passes,
        // nothing is typed and the outcome is sessionEnded. With 2, "a" goes out before the check
        // fails at "b", and a text left half typed is unavailable.
        auto left = std::make_shared<std::atomic<int>>(answers);
        std::promise<InputOutcome> ended;
        input->run([left] { return left->fetch_sub(1) > 0; }, typed, "page-a", 0,
                   [&ended](InputOutcome got, double) { ended.set_value(got); });
        EXPECT_EQ(ended.get_future().get(), outcome);
        EXPECT_EQ(driver->events.take(), events);
    }
}

// The actor keeps a command's session check only while the command runs: what the check holds
// (for a sender, once its feed, which owns this very actor) is let go when the command ends.
TEST_F(SimulatorInputTest, ACommandsSessionCheckIsLetGoWhenItEnds) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    std::promise<InputOutcome> ended;
    // The pointer is moved into the check, so the test itself keeps only the weak one and cannot
    // hold the object alive.
    input->run([held = std::move(held)] { return held != nullptr; }, command(Kind::tap, 0.5, 0.5), "page-a",
               0, [&ended](InputOutcome outcome, double) { ended.set_value(outcome); });
    EXPECT_EQ(ended.get_future().get(), InputOutcome::done);
    // The answer may come before the actor has dropped the check, so the test waits for the
    // release.
    EXPECT_TRUE(eventually([&] { return watched.expired(); }));
}

// A paste request holds the simulator's pasteboard from its tool run to its tap: a paste run of
// typing then gives up before it puts anything, and works again once the request is done.
TEST_F(SimulatorInputTest, TypingDoesNotPasteWhileAPasteRequestHoldsThePasteboard) {
    const auto pasteboards = PasteboardLocks::make();
    input = SimulatorInput::make("UDID-1", driver, std::chrono::seconds(1), time, pasteboards);
    TouchCommand typed = command(Kind::typeText);
    typed.text = "é";
    // The hold lasts as long as this object. A second take for the same simulator fails meanwhile,
    // while another simulator has a lock of its own; that one is let go at the end of its
    // statement.
    auto request = pasteboards->tryTake("UDID-1");
    ASSERT_TRUE(request);
    EXPECT_FALSE(pasteboards->tryTake("UDID-1"));
    EXPECT_TRUE(pasteboards->tryTake("UDID-2"));
    {
        std::scoped_lock lock(driver->mutex);
        driver->fieldAnswers = 2;
    }
    EXPECT_EQ(run(typed), InputOutcome::unavailable);
    // Both field lookups have run, but there is no put: the lock is asked for only when the paste
    // is about to begin.
    EXPECT_EQ(driver->events.take(), (Events{"field", "field"}));

    request.reset();
    {
        std::scoped_lock lock(driver->mutex);
        driver->fieldAnswers = 2;
    }
    EXPECT_EQ(run(typed), InputOutcome::done);
    // The put comes third, after the two field lookups.
    EXPECT_EQ(driver->events.take().at(2), "put é");
    // The typing's hold ended with its run.
    EXPECT_TRUE(pasteboards->tryTake("UDID-1"));
}

}  // namespace
}  // namespace lumvane::input::testing
