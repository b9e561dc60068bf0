/*
 * Exercises the catalog, the screen lookup, touch input and the Xcode driver against a whole
 * runtime loaded from LUMVANE_RUNTIME_ROOT. The fixture gives that runtime a temporary home and
 * reloads both libraries before a test, then stops the service after it. Tests find their device
 * in the catalog's listing by state or name, so no identifier is written down here. The touch test
 * copies the framebuffer through operations looked up in the loaded library and compares a copy
 * from before the tap with later ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorDriver.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;

// The simulator runtime of the build with a device set and a service of this test's own.
class RuntimeTest : public ::testing::Test {
  protected:
    // The home is chosen before the reloads, so that nothing the freshly loaded libraries do can
    // land in an earlier home.
    void SetUp() override {
        lumvane::platform::useOwnRuntime(home);
        reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        DTUHIDConnection::reloadCoreDeviceForTest(LUMVANE_RUNTIME_ROOT);
    }
    // Runs before the fixture's members are destroyed, so `home` still exists while the service
    // quits. A failed stop does not fail the test.
    void TearDown() override {
        // Only a service that runs is asked to quit; none is started for it.
        (void)platform::stopService();
    }

    core::BlockingPool blocking;
    testing::TempFolder home;
    // Asks the runtime's xcode-select on first use.
    XcodeLookup xcode;
    SimulatorCatalog catalog{xcode};
    // The lambda captures the fixture and reads its `xcode`, so the notes must not outlive the
    // fixture.
    ScreenNotes notes{[this](const std::string& id) { return askActiveDisplay(xcode, id); }};
};

TEST_F(RuntimeTest, XcodeIsTheRuntimesAndRecentEnough) {
    const auto current = xcode.current();
    EXPECT_EQ(current.developerDirectory, "/Applications/Xcode.app/Contents/Developer");
    EXPECT_EQ(current.version, "27.2");
    EXPECT_FALSE(Xcode::problem(current.version));
}

TEST_F(RuntimeTest, TheDefaultSetIsListedInTheOneOrder) {
    const auto listed = catalog.listBlocking();
    ASSERT_TRUE(listed) << listed.error().describe();
    // Identifiers are left out of the tuples; only their number is checked, at the end.
    std::vector<std::tuple<std::string, SimulatorFamily, std::string, bool, double, std::optional<Size>>>
        seen;
    for (const auto& s : *listed)
        seen.emplace_back(s.name, s.family, s.system, s.isBooted, s.pointScale, s.screenPoints);
    // Booted devices get no precedence: family comes first, then the name, where "iPhone 16"
    // precedes the longer name that begins with it.
    const decltype(seen) expected{
        {"iPhone 16", SimulatorFamily::iPhone, "iOS 26.2", true, 3.0, Size{393, 852}},
        {"iPhone 16 with External Display", SimulatorFamily::iPhone, "iOS 26.2", false, 3.0, Size{393, 852}},
        {"iPad Air 11-inch", SimulatorFamily::iPad, "iOS 26.2", false, 2.0, Size{820, 1180}},
        {"Apple Watch Series 10 (46mm)", SimulatorFamily::appleWatch, "watchOS 26.2", false, 2.0,
         Size{208, 248}},
    };
    EXPECT_EQ(seen, expected);
    // The device set is a by-product of listing, so this has to follow listBlocking().
    EXPECT_EQ(catalog.deviceSet()->identifiers.size(), 4u);
}

// The booted device's main screen, copied whole.
std::string picture(const std::string& udid, const std::string& developerDirectory) {
    // An unknown device or a missing framebuffer gives an empty string, which the callers take as
    // "not yet" and ask again.
    const auto device = coreSimulatorDevice(udid, developerDirectory);
    if (!device)
        return {};
    const auto surface = coreSimulatorFramebuffer(ScreenDescriptor{*device, 1});
    if (!surface)
        return {};
    // The operations are found by name at run time. Taking the type from the declaration with
    // decltype keeps the cast in step with the header and needs no linking.
    const auto lock =
        reinterpret_cast<decltype(&lvsim_surface_lock)>(coreSimulatorOperation("lvsim_surface_lock"));
    const auto unlock =
        reinterpret_cast<decltype(&lvsim_surface_unlock)>(coreSimulatorOperation("lvsim_surface_unlock"));
    const auto rows =
        reinterpret_cast<decltype(&lvsim_surface_height)>(coreSimulatorOperation("lvsim_surface_height"));
    const auto stride = reinterpret_cast<decltype(&lvsim_surface_bytes_per_row)>(
        coreSimulatorOperation("lvsim_surface_bytes_per_row"));
    // A copy counts only if unlock, given the token that lock filled in, answers 1. Otherwise it
    // is dropped and the surface is read again, ten times at most, with one unlock for each lock.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::uint64_t token = 0;
        const void* pixels = lock(surface->get(), &token);
        // The height is widened to size_t before the multiplication, so the product is not
        // computed in a narrower type.
        std::string copy(static_cast<const char*>(pixels),
                         size_t{rows(surface->get())} * stride(surface->get()));
        if (unlock(surface->get(), token) == 1)
            return copy;
    }
    return {};
}

// Compares only up to the shorter length, so an empty picture counts as no change at all.
size_t differingBytes(const std::string& a, const std::string& b) {
    size_t count = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        count += a[i] != b[i];
    return count;
}

TEST_F(RuntimeTest, ATouchThroughTheHIDConnectionChangesThePicture) {
    const auto listed = catalog.listBlocking();
    ASSERT_TRUE(listed);
    const auto booted =
        std::find_if(listed->begin(), listed->end(), [](const auto& s) { return s.isBooted; });
    ASSERT_NE(booted, listed->end());
    InstalledDriver driver;
    // Has to come before openHID: an InstalledDriver without a driver answers noInput.
    installXcodeDriver(driver, blocking, notes, xcode, nullptr);
    auto hid = driver.openHID(booted->identifier);
    ASSERT_TRUE(hid);
    EXPECT_EQ(SimulatorScreen::current(booted->identifier, notes, xcode), (SimulatorScreen{1, false}));

    std::string before;
    // Tries for about five seconds, 100 rounds of 50 ms plus the reading. The sleep is part of the
    // loop's step, so it also runs once after a success.
    for (int i = 0; i < 100 && before.empty(); ++i, std::this_thread::sleep_for(50ms))
        before = picture(booted->identifier, xcode.current().developerDirectory);
    ASSERT_FALSE(before.empty());
    // The first app's icon on the home screen: a tap opens the app, which covers the screen.
    ASSERT_TRUE((*hid)->sendTouch(TouchPhase::start, ScreenEdge::none, 0.40, 0.106));
    ASSERT_TRUE((*hid)->sendTouch(TouchPhase::end, ScreenEdge::none, 0.40, 0.106));
    (*hid)->flush();
    size_t changed = 0;
    // A tenth of all bytes must differ, which a small change on the home screen does not reach. A
    // failed read gives 0 and the loop goes on.
    for (int i = 0; i < 100 && changed < before.size() / 10; ++i, std::this_thread::sleep_for(50ms))
        changed = differingBytes(before, picture(booted->identifier, xcode.current().developerDirectory));
    EXPECT_GE(changed, before.size() / 10);
}

TEST_F(RuntimeTest, TheTwoScreenDeviceHasTwoScreensAndOneInUse) {
    const auto listed = catalog.listBlocking();
    ASSERT_TRUE(listed);
    const auto twoScreens = std::find_if(listed->begin(), listed->end(), [](const auto& s) {
        return s.name == "iPhone 16 with External Display";
    });
    ASSERT_NE(twoScreens, listed->end());
    const auto booted =
        runTool(xcode.current().simctlPath(), {"boot", twoScreens->identifier}, std::nullopt, false, {}, 60);
    ASSERT_TRUE(booted && booted->status == 0);
    const auto device = coreSimulatorDevice(twoScreens->identifier, xcode.current().developerDirectory);
    ASSERT_TRUE(device);
    EXPECT_EQ(coreSimulatorScreens(*device).size(), 2u);
    const auto screen = SimulatorScreen::current(twoScreens->identifier, notes, xcode);
    EXPECT_TRUE(screen.isOneOfSeveral);
    // Either screen may be the one in use; what matters is that the device tool, asked separately
    // below, names the same one.
    EXPECT_TRUE(screen.number == 1 || screen.number == 2);
    EXPECT_EQ(activeDisplayOfAnswer(runTool(xcode.current().devicectlPath(),
                                            {"device", "info", "displays", "--device", twoScreens->identifier,
                                             "--quiet", "--json-output", "-"},
                                            std::nullopt, false, {}, 5)
                                        ->output),
              screen.number);
    // Checks only that there is an answer; zero turns would pass too.
    EXPECT_TRUE(XcodeDriver(blocking, true, nullptr, notes, xcode).quarterTurns(twoScreens->identifier));
}

}  // namespace
}  // namespace lumvane::simulators
