/*
 * Checks the driver layer in three parts: InstalledDriver, which passes calls on to the driver
 * installed at that moment; the blocking waits with their deadline; and XcodeDriver over a
 * scripted device library. For the first, NamedDriver keeps a call open while the driver is
 * exchanged. For the last, a test alters the fixture's device, applies the change, asks the driver
 * and then looks at the answer or the recorded calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "FakeClientFixture.h"
#include "platform/system/AtomicFile.h"
#include "simulators/SimulatorDriver.h"
#include "simulators/SimulatorScreen.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(InstalledDriver, NeutralAnswersWithoutADriver) {
    InstalledDriver driver;
    const auto hid = driver.openHID("U");
    ASSERT_FALSE(hid);
    EXPECT_EQ(hid.error(), HIDFailure::noInput);
    EXPECT_FALSE(driver.lastBootDate("U"));
    EXPECT_FALSE(driver.rotate("U", true));
    EXPECT_FALSE(driver.simulateMemoryWarning("U"));
    EXPECT_FALSE(driver.quarterTurns("U"));
    EXPECT_EQ(driver.keyboardLayout("U"), nullptr);  // the standard US layout
    EXPECT_EQ(driver.putPasteboardText("U", "x"), nullptr);
    // This call and awaitPasteTreeRead have no result; the test only needs them to return without
    // a driver.
    driver.restorePasteboard("U", nullptr);
    EXPECT_FALSE(driver.focusedFieldPoint("U"));
    EXPECT_FALSE(driver.pasteItemPoint("U"));
    driver.awaitPasteTreeRead("U");
}

// A driver whose rotate blocks until the test lets it go, and that says which driver answered.
class NamedDriver final : public SimulatorDriver {
  public:
    // The default future is not valid, and rotate() then returns without waiting.
    explicit NamedDriver(int name, std::shared_future<void> release = {})
        : name_(name), release_(std::move(release)) {}
    core::Result<std::shared_ptr<SimulatorHID>, HIDFailure> openHID(const std::string&) override {
        return core::Failure(HIDFailure::unavailable);
    }
    std::optional<core::WallTime> lastBootDate(const std::string&) override { return std::nullopt; }
    bool rotate(const std::string&, bool) override {
        // A promise can be fulfilled only once, so a second rotate() on the same object would
        // throw.
        entered.set_value();
        if (release_.valid())
            release_.wait();
        return name_ == 1;
    }
    bool simulateMemoryWarning(const std::string&) override { return false; }
    std::optional<int> quarterTurns(const std::string&) override { return name_; }
    KeyboardLayoutRef keyboardLayout(const std::string&) override { return nullptr; }
    SavedPasteboardRef putPasteboardText(const std::string&, const std::string&) override { return nullptr; }
    void restorePasteboard(const std::string&, const SavedPasteboardRef&) override {}
    std::optional<ScreenPoint> focusedFieldPoint(const std::string&) override { return std::nullopt; }
    std::optional<ScreenPoint> pasteItemPoint(const std::string&) override { return std::nullopt; }
    void awaitPasteTreeRead(const std::string&) override {}

    std::promise<void> entered;

  private:
    const int name_;
    std::shared_future<void> release_;
};

TEST(InstalledDriver, ACallFinishesOnTheDriverItTookAndTheNextGoesToTheNewOne) {
    std::promise<void> release;
    auto first = std::make_shared<NamedDriver>(1, release.get_future().share());
    InstalledDriver driver;
    driver.install(first);
    auto rotating = std::async(std::launch::async, [&] { return driver.rotate("U", true); });
    // Waits until rotate() is inside the first driver; otherwise the exchange could come before
    // the call had picked one.
    first->entered.get_future().wait();
    // install() has to return while the old call is still blocked, since the release comes only
    // afterwards.
    driver.install(std::make_shared<NamedDriver>(2));
    release.set_value();
    // Only driver 1 answers true, so this shows that the call stayed with it.
    EXPECT_TRUE(rotating.get());
    EXPECT_EQ(driver.quarterTurns("U"), 2);
}

TEST(DriverWait, GivesTheAnswerOrNothingAtTheDeadlinePlusOneSecond) {
    // The answer comes from a detached thread, so the wait can give up and return before it
    // arrives.
    auto answerAfter = [](std::chrono::milliseconds delay) {
        return [delay](std::function<void(std::optional<ScreenPoint>)> done) {
            std::thread([delay, done = std::move(done)] {
                std::this_thread::sleep_for(delay);
                done(ScreenPoint{0.5, 0.25});
            }).detach();
        };
    };
    EXPECT_EQ(runDriverWaitBlocking(answerAfter(10ms), 0.2), (ScreenPoint{0.5, 0.25}));
    const auto started = Steady::now();
    // The limit of 0.1 s plus the extra second gives the lower bound of 1100 ms. The upper bound
    // lies below the 6000 ms of the answer, which shows that the wait did not last until then.
    EXPECT_FALSE(runDriverWaitBlocking(answerAfter(6000ms), 0.1));
    const auto waited = Steady::now() - started;
    EXPECT_GE(waited, 1100ms);
    EXPECT_LT(waited, 5000ms);
    // Here the callback runs before the started function returns, and that counts as done even
    // with a limit of 0.
    EXPECT_TRUE(runDriverReadBlocking([](std::function<void()> done) { done(); }, 0));
}

// The Xcode driver over the scripted library and a script standing in for the device tool.
class XcodeDriverTest : public FakeDeviceToolTest {
  protected:
    XcodeDriver driver{blocking, true, nullptr, notes, xcode};
};

// True turns left and false turns right. The record is cleared in between, so the second
// comparison sees one command only.
TEST_F(XcodeDriverTest, RotateRunsTheDeviceToolAndNeedsStatusZero) {
    putDevicectl("exit 0");
    EXPECT_TRUE(driver.rotate(udid, true));
    EXPECT_EQ(asked(), "device orientation rotate --device " + udid + " left -q\n");
    forgetAsked();
    putDevicectl("exit 1");
    EXPECT_FALSE(driver.rotate(udid, false));
    EXPECT_EQ(asked(), "device orientation rotate --device " + udid + " right -q\n");
}

// The two sources are set to give different answers, 3 from the backboard and 2 from the screen,
// so the result tells which one was read.
TEST_F(XcodeDriverTest, OneScreenReportsTheBackboardSeveralTheScreensOwn) {
    device.hasDarwinState = 1;
    device.darwinState = 4;
    device.hasUiOrientation = 1;
    device.uiOrientation = 2;
    apply();
    EXPECT_EQ(driver.quarterTurns(udid), 3);

    device.screenCount = 2;
    device.screenIds[1] = 2;
    apply();
    // Notes screen 2 as the one in use, so the driver has a screen whose own orientation it can
    // ask for.
    notes.noteReadByDisplay(udid, SimulatorScreen{2, true}, core::Clock::system().sinceBoot());
    EXPECT_EQ(driver.quarterTurns(udid), 2);
    EXPECT_NE(calls().find("orientation of 2"), std::string::npos);
}

TEST_F(XcodeDriverTest, UnknownDevicesAndMissingOperationsAreNeutral) {
    // A fresh random identifier, which matches no device of the scripted library.
    const auto other = randomUuidText();
    EXPECT_FALSE(driver.lastBootDate(other));
    EXPECT_FALSE(driver.quarterTurns(other));
    EXPECT_FALSE(driver.simulateMemoryWarning(udid));  // the scripted library has no memory warning
    // The second constructor argument decides here: with false openHID answers noInput, while the
    // fixture's driver, built with true, opens the same device.
    EXPECT_EQ(XcodeDriver(blocking, false, nullptr, notes, xcode).openHID(udid).error(), HIDFailure::noInput);
    EXPECT_TRUE(driver.openHID(udid));
}

}  // namespace
}  // namespace lumvane::simulators
