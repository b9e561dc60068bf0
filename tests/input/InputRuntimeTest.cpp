#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "input/SimulatorInput.h"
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

    // Waits until the screen differs from `reference` in at least a tenth of its bytes (`differs`),
    // or in at most a hundredth (`!differs`).
    bool screenBecomes(const std::string& reference, bool differs) {
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
            const std::size_t changed = differingBytes(reference, screen());
            if (differs ? changed >= reference.size() / 10 : changed <= reference.size() / 100)
                return true;
        }
        return false;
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

}  // namespace
}  // namespace lumvane::input
