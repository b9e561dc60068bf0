#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "input/SimulatorInput.h"
#include "input/TranslationBridge.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorScreen.h"
#include "support/TempFolder.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;
using Kind = TouchCommand::Kind;

// The booted device's main screen, copied whole; empty when it cannot be read.
std::string picture(const std::string& udid, const std::string& developerDirectory) {
    const auto device = simulators::coreSimulatorDevice(udid, developerDirectory);
    if (!device)
        return {};
    const auto surface = simulators::coreSimulatorFramebuffer(simulators::ScreenDescriptor{*device, 1});
    if (!surface)
        return {};
    const auto lock = reinterpret_cast<decltype(&lvsim_surface_lock)>(
        simulators::coreSimulatorOperation("lvsim_surface_lock"));
    const auto unlock = reinterpret_cast<decltype(&lvsim_surface_unlock)>(
        simulators::coreSimulatorOperation("lvsim_surface_unlock"));
    const auto rows = reinterpret_cast<decltype(&lvsim_surface_height)>(
        simulators::coreSimulatorOperation("lvsim_surface_height"));
    const auto stride = reinterpret_cast<decltype(&lvsim_surface_bytes_per_row)>(
        simulators::coreSimulatorOperation("lvsim_surface_bytes_per_row"));
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::uint64_t token = 0;
        const void* pixels = lock(surface->get(), &token);
        std::string copy(static_cast<const char*>(pixels),
                         std::size_t{rows(surface->get())} * stride(surface->get()));
        if (unlock(surface->get(), token) == 1)
            return copy;
    }
    return {};
}

std::size_t differingBytes(const std::string& a, const std::string& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        count += a[i] != b[i];
    return count;
}

// The input actor over the runtime of the build, through the driver the application installs.
class InputRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::useOwnRuntime(home);
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        simulators::DTUHIDConnection::reloadCoreDeviceForTest(LUMVANE_RUNTIME_ROOT);
        const auto listed = catalog.listBlocking();
        ASSERT_TRUE(listed);
        const auto booted =
            std::find_if(listed->begin(), listed->end(), [](const auto& s) { return s.isBooted; });
        ASSERT_NE(booted, listed->end());
        udid = booted->identifier;
        simulators::installXcodeDriver(*driver, blocking, notes, xcode, nullptr);
        input = SimulatorInput::make(udid, driver);
    }
    void TearDown() override {
        input.reset();
        (void)platform::stopService();
    }

    InputOutcome run(const TouchCommand& command) {
        std::promise<InputOutcome> ended;
        input->run([] { return true; }, command, "page", 0,
                   [&ended](InputOutcome outcome, double) { ended.set_value(outcome); });
        return ended.get_future().get();
    }

    std::string screen() {
        std::string seen;
        for (int i = 0; i < 100 && seen.empty(); ++i, std::this_thread::sleep_for(50ms))
            seen = picture(udid, xcode.current().developerDirectory);
        return seen;
    }

    // Waits until the screen differs from `reference` in at least `share` of its bytes (`differs`),
    // or in at most a hundredth (`!differs`).
    bool screenBecomes(const std::string& reference, bool differs, double share = 0.1) {
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
            const std::size_t changed = differingBytes(reference, screen());
            if (differs ? changed >= reference.size() * share : changed <= reference.size() / 100)
                return true;
        }
        return false;
    }

    // The screen once it is the same twice 0.2 s apart.
    std::string settledScreen() {
        std::string last = screen();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(200ms);
            std::string seen = screen();
            if (seen == last)
                break;
            last = std::move(seen);
        }
        return last;
    }

    core::BlockingPool blocking;
    lumvane::testing::TempFolder home;
    simulators::XcodeLookup xcode;
    simulators::SimulatorCatalog catalog{xcode};
    simulators::ScreenNotes notes{
        [this](const std::string& id) { return simulators::askActiveDisplay(xcode, id); }};
    std::shared_ptr<simulators::InstalledDriver> driver = std::make_shared<simulators::InstalledDriver>();
    std::string udid;
    std::shared_ptr<SimulatorInput> input;
};

TEST_F(InputRuntimeTest, ATapOpensAnAppAndTheHomeSwipeReturnsToTheHomeScreen) {
    const std::string homeScreen = screen();
    ASSERT_FALSE(homeScreen.empty());
    TouchCommand tap;
    tap.type = Kind::tap;
    tap.across = 0.40;
    tap.down = 0.106;
    ASSERT_EQ(run(tap), InputOutcome::done);
    EXPECT_TRUE(screenBecomes(homeScreen, true));

    TouchCommand home;
    home.type = Kind::home;
    ASSERT_EQ(run(home), InputOutcome::done);
    EXPECT_TRUE(screenBecomes(homeScreen, false));
}

TEST_F(InputRuntimeTest, LockAndUnlock) {
    const std::string homeScreen = screen();
    ASSERT_FALSE(homeScreen.empty());
    TouchCommand lock;
    lock.type = Kind::lock;
    ASSERT_EQ(run(lock), InputOutcome::done);
    EXPECT_TRUE(input->locked());
    EXPECT_TRUE(screenBecomes(homeScreen, true));

    TouchCommand unlock;
    unlock.type = Kind::unlock;
    ASSERT_EQ(run(unlock), InputOutcome::done);
    EXPECT_FALSE(input->locked());
    EXPECT_TRUE(screenBecomes(homeScreen, false));
}

TEST_F(InputRuntimeTest, AScrollMovesTheListOfAnApp) {
    const std::string root = LUMVANE_RUNTIME_ROOT;
    const std::string simctl = "'" + root + "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl' ";
    ASSERT_EQ(std::system(
                  (simctl + "install booted '" + root + "/Library/Developer/SampleApps/Jotter.app'").c_str()),
              0);
    const std::string homeScreen = screen();
    ASSERT_EQ(std::system((simctl + "launch booted com.lumvane.sample.jotter >/dev/null").c_str()), 0);
    ASSERT_TRUE(screenBecomes(homeScreen, true));
    const std::string list = settledScreen();

    // The finger goes up a third of the screen in the lower half, over the notes.
    TouchCommand scroll;
    scroll.type = Kind::scroll;
    scroll.across = 0.5;
    scroll.down = 0.8;
    scroll.deltaDown = 0.3;
    EXPECT_EQ(run(scroll), InputOutcome::done);
    // Only the rows' text moves on the white list, about a hundredth of the screen's bytes; a list
    // that stayed would differ in none.
    EXPECT_TRUE(screenBecomes(list, true, 0.003));
    EXPECT_EQ(std::system((simctl + "uninstall booted com.lumvane.sample.jotter").c_str()), 0);
}

// The translation bridge between the runtime's translator and its devices: a token's questions reach
// the device registered for it, and a token without a live device fails until registered again.
TEST_F(InputRuntimeTest, TheBridgeAnswersOnlyTheTokensOfLiveDevices) {
    const auto translator = sharedTranslator();
    ASSERT_TRUE(translator);
    TranslationBridge& bridge = TranslationBridge::shared();
    auto device = simulators::coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(device);

    EXPECT_EQ(readFrontmostTree(*translator, "never registered"), TreeAnswer::noAnswer());
    EXPECT_TRUE(bridge.hasFailed("never registered"));

    bridge.registerToken("first", *device);
    const TreeAnswer home = readFrontmostTree(*translator, "first");
    EXPECT_TRUE(home.isRead());
    EXPECT_FALSE(home.snapshot.elements.empty());
    EXPECT_FALSE(bridge.hasFailed("first"));

    // The bridge holds devices weakly: once released, the token is as good as unknown.
    auto released = simulators::coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(released);
    bridge.registerToken("released", *released);
    released.reset();
    EXPECT_EQ(readFrontmostTree(*translator, "released"), TreeAnswer::noAnswer());
    EXPECT_TRUE(bridge.hasFailed("released"));
    // Registered again with a live device, it reads again.
    bridge.registerToken("released", *device);
    EXPECT_FALSE(bridge.hasFailed("released"));
    EXPECT_TRUE(readFrontmostTree(*translator, "released").isRead());
}

}  // namespace
}  // namespace lumvane::input
