/*
 * These tests check when a display reads, delivers, postpones or drops pictures, using a fake
 * device whose surfaces and callbacks the test controls. A test draws into a surface, moves the
 * fake clock, fires a callback and then runs the context; the display's handlers append to the
 * fixture's lists, which the test inspects. Two kinds of time are in play: slots and freshness
 * follow the fake clock, which moves only through advance(), while the timers behind retries and
 * ticks need real time inside runUntil(). Nothing queued on the context runs until the test polls
 * it.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <map>
#include <mutex>
#include <vector>

#include "exec/BlockingPool.h"
#include "picture/FrameGate.h"
#include "picture/SimulatorDisplay.h"
#include "simulators/SimulatorScreen.h"
#include "support/FakeClock.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUdid = "0F0E0D0C-0B0A-4908-8706-050403020100";

// A framebuffer of one colour that the test draws into.
class FakeSurface final : public DisplaySurface {
  public:
    FakeSurface() : pixels_(64 * 128 * 4, 0) {}

    // Every byte gets the same value, so a picture taken from one draw has the same luma from
    // first to last pixel, which the tests use to recognise a whole picture. The seed moves with
    // the pixels to mark the change.
    void draw(std::uint8_t value) {
        std::scoped_lock lock(mutex_);
        std::fill(pixels_.begin(), pixels_.end(), value);
        seed_ += 2;
    }
    // The runtime drew the same picture again.
    void redraw() {
        // The seed moves but the bytes stay, so only a comparison of pixels can tell that nothing
        // changed.
        std::scoped_lock lock(mutex_);
        seed_ += 2;
    }
    // The next read finds its picture reused by the writer.
    void reuseDuringNextRead() {
        std::scoped_lock lock(mutex_);
        reuseNext_ = true;
    }
    int reads() const {
        std::scoped_lock lock(mutex_);
        return reads_;
    }

    std::uint32_t seed() const override {
        std::scoped_lock lock(mutex_);
        return seed_;
    }
    int width() const override { return 64; }
    int height() const override { return 128; }
    // Runs the callback under the surface's mutex, so the callback must not call seed() or
    // reads(), which lock it too. The count goes up even for a read that ends as Reused.
    SurfaceRead read(const std::function<void(const SurfaceView&)>& read) const override {
        std::scoped_lock lock(mutex_);
        ++reads_;
        // The last value is the length of a row in bytes: 64 pixels of 4 bytes make 256.
        read(SurfaceView{pixels_.data(), 64, 128, 64 * 4});
        // The exchange clears the flag, so one request spoils exactly one read and the retry after
        // it succeeds.
        return std::exchange(reuseNext_, false) ? SurfaceRead::Reused : SurfaceRead::Intact;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> pixels_;
    std::uint32_t seed_ = 2;
    mutable bool reuseNext_ = false;
    mutable int reads_ = 0;
};

// The runtime's side of a device: its screens' surfaces and the registered callbacks, which the
// test calls as the runtime would.
struct FakeRuntime {
    // Guards the fields below. The fake device takes it in its own methods, so it must not be held
    // while a display's callback runs.
    std::mutex mutex;
    std::map<int, std::shared_ptr<FakeSurface>> surfaces;
    std::map<int, ScreenCallbacks> registered;
    int registrations = 0;
    int quarterTurns = 0;
    bool offersCallbacks = true;

    // The callback is copied under the lock and called outside it, because a display that calls
    // back into the fake device would otherwise deadlock. The screen must be registered: for an
    // unknown one operator[] adds an empty entry, and calling the empty function throws.
    void surfacesChanged(int screen, DisplaySurfaceRef surface) {
        std::function<void(DisplaySurfaceRef)> call;
        {
            std::scoped_lock lock(mutex);
            call = registered[screen].surfacesChanged;
        }
        call(std::move(surface));
    }

    void frame(int screen) {
        std::function<void()> call;
        {
            std::scoped_lock lock(mutex);
            // Looking with count() first keeps an unregistered screen out of the map, which tests
            // check for being empty. A frame for such a screen does nothing.
            if (registered.count(screen) != 0)
                call = registered[screen].frame;
        }
        if (call)
            call();
    }
};

class FakeDevice final : public DisplayDevice {
  public:
    FakeDevice(std::shared_ptr<FakeRuntime> runtime, std::vector<int> numbers)
        : runtime_(std::move(runtime)), numbers_(std::move(numbers)) {}

    const std::vector<int>& screenNumbers() const override { return numbers_; }
    DisplaySurfaceRef framebuffer(int screen) override {
        std::scoped_lock lock(runtime_->mutex);
        // A screen without a surface gives null, the state in which a display has nothing to read
        // yet.
        return runtime_->surfaces.count(screen) ? runtime_->surfaces[screen] : nullptr;
    }
    std::optional<std::uint32_t> interfaceOrientation(int) override { return 1; }
    std::optional<int> deviceQuarterTurns() override {
        std::scoped_lock lock(runtime_->mutex);
        return runtime_->quarterTurns;
    }
    bool registerCallbacks(int screen, const std::string&, ScreenCallbacks callbacks) override {
        std::scoped_lock lock(runtime_->mutex);
        // A refusal stores nothing and leaves the registration count alone, so frame() has no
        // callback to call.
        if (!runtime_->offersCallbacks)
            return false;
        runtime_->registered[screen] = std::move(callbacks);
        ++runtime_->registrations;
        return true;
    }
    void unregisterCallbacks(int screen, const std::string&) override {
        std::scoped_lock lock(runtime_->mutex);
        runtime_->registered.erase(screen);
    }

  private:
    // Shared with the fixture, so the test can still look at the registrations after the display
    // and its device are gone.
    std::shared_ptr<FakeRuntime> runtime_;
    std::vector<int> numbers_;
};

// A display over a fake device, run from the test's thread: poll() runs what is ready, and
// runUntil() also lets the real timers behind retries and ticks fire.
class SimulatorDisplayTest : public ::testing::Test {
  protected:
    // Puts a new surface under each number, replacing one from an earlier call. After a second
    // make(), surface() therefore means the newer display's surface.
    std::shared_ptr<SimulatorDisplay> make(std::vector<int> numbers = {1}) {
        for (const int number : numbers)
            runtime->surfaces[number] = std::make_shared<FakeSurface>();
        auto services = SimulatorDisplay::Services{context,
                                                   blocking,
                                                   notes,
                                                   clock,
                                                   [this](const std::string&) {
                                                       std::scoped_lock lock(mutex);
                                                       ++questions;
                                                       return lit;
                                                   },
                                                   [this](std::chrono::nanoseconds delay) {
                                                       std::scoped_lock lock(mutex);
                                                       retries.push_back(delay);
                                                   }};
        return SimulatorDisplay::make(kUdid, std::make_unique<FakeDevice>(runtime, numbers), std::nullopt,
                                      services);
    }
    void start(SimulatorDisplay& display) {
        display.start(
            [this](const DisplayFrame& frame) {
                std::scoped_lock lock(mutex);
                frames.push_back(frame);
            },
            [this] {
                std::scoped_lock lock(mutex);
                ++stills;
            });
        // Runs what the start has made ready, so a test can expect the first frame as soon as this
        // helper returns.
        context.poll();
    }
    FakeSurface& surface(int number = 1) { return *runtime->surfaces[number]; }
    void poll() {
        // A context that ran out of work counts as stopped, and poll() would then return without
        // running anything; restart() clears that state.
        context.restart();
        context.poll();
    }
    // Alternates 5 ms slices of the context with a check of the predicate, all on the test's
    // thread. The mutex is free while handlers run and held during the check, so the predicate
    // must not call frameCount(). The limit is real time; the fake clock stands still throughout.
    template <typename Predicate>
    bool runUntil(Predicate done, std::chrono::milliseconds limit = 2s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            context.restart();
            context.run_for(5ms);
            std::scoped_lock lock(mutex);
            if (done())
                return true;
        }
        return false;
    }
    std::size_t frameCount() {
        std::scoped_lock lock(mutex);
        return frames.size();
    }

    asio::io_context context;
    core::BlockingPool blocking;
    testing::FakeClock clock;
    std::optional<int> lit;
    simulators::ScreenNotes notes{[](const std::string&) { return std::optional<int>(); }};
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    std::mutex mutex;
    std::vector<DisplayFrame> frames;
    int stills = 0;
    int questions = 0;
    std::vector<std::chrono::nanoseconds> retries;
};

TEST_F(SimulatorDisplayTest, AnEarlyCallbackWaitsForItsSlotAndAPendingRetryCoversLaterOnes) {
    const auto display = make();
    start(*display);
    ASSERT_EQ(frameCount(), 1u);

    surface().draw(90);
    clock.advance(10ms);
    runtime->frame(1);
    poll();
    EXPECT_EQ(frameCount(), 1u);
    ASSERT_EQ(retries.size(), 1u);
    // Slots lie 1000 / 30, about 33.33 ms, apart and the first frame took the one at 0. At 10 ms
    // the next slot is 23.33 ms away.
    const double postponed = std::chrono::duration<double, std::milli>(retries[0]).count();
    EXPECT_NEAR(postponed, 23.33, 0.01);
    const int reads = surface().reads();

    // At 15 ms the retry is still pending, so this callback neither schedules another nor reads
    // the surface.
    clock.advance(5ms);
    runtime->frame(1);
    poll();
    EXPECT_EQ(retries.size(), 1u);
    EXPECT_EQ(surface().reads(), reads);

    // 10 + 5 + 19 gives 34 ms, just past the slot at 33.33 ms, so the retry finds its slot open
    // when its real timer fires.
    clock.advance(19ms);
    ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(surface().reads(), reads + 1);
    EXPECT_EQ(frames[1].buffer->luma[0], frames[1].buffer->luma.back());
    EXPECT_NE(frames[0].buffer->luma[0], frames[1].buffer->luma[0]);
}

TEST_F(SimulatorDisplayTest, IdenticalPixelsReachTheStillHandlerAndDoNotAdvanceTheGrid) {
    const auto display = make();
    start(*display);
    ASSERT_EQ(frameCount(), 1u);

    clock.advance(40ms);
    surface().redraw();
    runtime->frame(1);
    poll();
    EXPECT_EQ(frameCount(), 1u);
    EXPECT_GE(stills, 1);

    // Had the still picture taken the slot at 33 ms, this one would wait for the slot at 66 ms.
    clock.advance(10ms);
    surface().draw(200);
    runtime->frame(1);
    // At 50 ms the slot at 33 ms is still free, so the picture goes out at once and no retry is
    // recorded.
    poll();
    EXPECT_EQ(frameCount(), 2u);
    EXPECT_TRUE(retries.empty());
}

TEST_F(SimulatorDisplayTest, APictureReusedWhileItWasReadIsReadAgainAStepLater) {
    const auto display = make();
    start(*display);
    clock.advance(100ms);
    surface().draw(30);
    // Set before the callback, so the read it causes is the spoiled one. That picture is dropped
    // although its pixels are new.
    surface().reuseDuringNextRead();
    runtime->frame(1);
    poll();
    EXPECT_EQ(frameCount(), 1u);
    ASSERT_EQ(retries.size(), 1u);
    // The delay is a whole step and not the rest of a slot: at 100 ms the slot was already open.
    // For the same reason the retry succeeds below without another advance of the clock.
    EXPECT_EQ(retries[0], FrameGate::kStep);
    ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
}

TEST_F(SimulatorDisplayTest, ARotationIsReadAndDeliveredThoughTheSeedStoodStill) {
    const auto display = make();
    start(*display);
    ASSERT_EQ(frameCount(), 1u);
    const int reads = surface().reads();
    {
        // The fake device reads the turns under this mutex. No callback is fired afterwards, so
        // the display has to find the turn by asking the device on a tick.
        std::scoped_lock lock(runtime->mutex);
        runtime->quarterTurns = 1;
    }
    clock.advance(250ms);
    ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames[1].quarterTurns, 1);
    // The turn costs exactly one more read, even though the surface itself was not drawn again.
    EXPECT_EQ(surface().reads(), reads + 1);
}

TEST_F(SimulatorDisplayTest, WithoutCallbacksTheTickAloneDeliversChanges) {
    // Has to be set before the start, where the display tries to register.
    runtime->offersCallbacks = false;
    const auto display = make();
    start(*display);
    ASSERT_EQ(frameCount(), 1u);
    surface().draw(120);
    clock.advance(100ms);
    ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
}

TEST_F(SimulatorDisplayTest, WithoutASurfaceNothingIsReportedUntilTheRuntimeBringsOne) {
    const auto display = make();
    const auto later = std::make_shared<FakeSurface>();
    // Comes after make(), which adds a surface, and before the start, so the display begins with
    // none.
    runtime->surfaces.clear();
    start(*display);
    EXPECT_FALSE(runUntil([&] { return !frames.empty() || stills > 0; }, 400ms));

    // This surface is not in the runtime's map; the display can only get it from the callback's
    // argument.
    runtime->surfacesChanged(1, later);
    poll();
    ASSERT_EQ(frameCount(), 1u);
    EXPECT_EQ(frames[0].nativeWidth, 64);
}

TEST_F(SimulatorDisplayTest, AClosedOrReleasedDisplayCallsNoHandlerAgain) {
    auto display = make();
    start(*display);
    ASSERT_EQ(frameCount(), 1u);
    bool completed = false;
    display->close([&] { completed = true; });
    // The completion needs this poll. Afterwards the callbacks are unregistered and the note for
    // the device is gone.
    poll();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(runtime->registered.empty());
    EXPECT_FALSE(notes.freshScreen(kUdid, clock.sinceBoot()));

    // A display let go with a callback on its way.
    auto released = make();
    start(*released);
    clock.advance(100ms);
    surface().draw(10);
    runtime->frame(1);
    // Released between the callback and the poll, so whatever the callback queued finds the
    // display let go.
    released.reset();
    poll();
    // One frame from each display; the picture drawn just before the release adds no third.
    EXPECT_EQ(frameCount(), 2u);
    EXPECT_FALSE(runUntil([&] { return frames.size() > 2 || stills > 0; }, 400ms));
}

TEST_F(SimulatorDisplayTest, AnOldDisplayClosingLateKeepsTheNoteOfTheDisplayThatReplacedIt) {
    auto old = make();
    start(*old);
    const auto newer = make();
    start(*newer);
    old->close([] {});
    old.reset();
    poll();
    // The question is put 10 s ahead of the clock: the newer display's note must still count as
    // fresh then, and only that display's own close takes it away.
    EXPECT_EQ(notes.freshScreen(kUdid, clock.sinceBoot() + 10s), (simulators::SimulatorScreen{1, false}));
    newer->close([] {});
    poll();
    EXPECT_FALSE(notes.freshScreen(kUdid, clock.sinceBoot() + 10s));
}

TEST_F(SimulatorDisplayTest, AStartOfARunningDisplayKeepsTheFirstHandlers) {
    const auto display = make();
    start(*display);
    int secondFrames = 0;
    // The second start is ignored as a whole: its frame handler never runs, its null still handler
    // replaces nothing, and the callbacks are not registered again.
    display->start([&](const DisplayFrame&) { ++secondFrames; }, nullptr);
    poll();
    clock.advance(100ms);
    surface().draw(77);
    runtime->frame(1);
    poll();
    EXPECT_EQ(frameCount(), 2u);
    EXPECT_EQ(secondFrames, 0);
    EXPECT_EQ(runtime->registrations, 1);
}

TEST_F(SimulatorDisplayTest, AnotherScreensChangeAsksWhichIsLitAtMostEveryTwoSeconds) {
    const auto display = make({1, 2});
    start(*display);
    ASSERT_EQ(frameCount(), 1u);
    // The first tick learns the other screen's seed; a change seen by a later tick asks.
    ASSERT_TRUE(runUntil([&] { return stills >= 1; }));
    surface(2).draw(5);
    // The answer is set before the context runs again, so the question that follows the drawing on
    // screen 2 gets 1, the screen already shown.
    lit = 1;
    ASSERT_TRUE(runUntil([&] { return questions == 1; }));
    // The lit screen is the one shown: nothing changes.
    EXPECT_EQ(runtime->registrations, 1);

    surface(2).draw(6);
    clock.advance(1s);
    const int stillsBefore = stills;
    // Two more still reports show that ticks went by after the drawing. Only 1 s has passed since
    // the first question, so it is not asked again.
    ASSERT_TRUE(runUntil([&] { return stills >= stillsBefore + 2; }));
    EXPECT_EQ(questions, 1);

    lit = 2;
    surface(2).draw(7);
    // Now 1 s + 1 s = 2 s have passed since the first question, so the change is followed by a
    // second one. Its answer, 2, moves the callbacks to screen 2 and brings that screen's picture
    // as the second frame.
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return questions == 2 && frames.size() == 2; }));
    EXPECT_EQ(runtime->registered.count(2), 1u);
    EXPECT_EQ(runtime->registered.count(1), 0u);
    EXPECT_EQ(frames[1].buffer->luma[0], frames[1].buffer->luma.back());
    EXPECT_EQ(notes.freshScreen(kUdid, clock.sinceBoot()), (simulators::SimulatorScreen{2, true}));
    display->close([] {});
    // Lets the close finish while the context and the fixture's other members still exist.
    poll();
}

}  // namespace
}  // namespace lumvane::picture
