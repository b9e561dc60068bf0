/*
 * Checks the bridge to the simulator client library against three roots: an empty one, one with a
 * partial library, and the scripted library that the fixture loads. A scripted test edits
 * `device`, calls apply() to hand it over and clear the call record, then compares what the bridge
 * returns with what the library was told to answer. The loaded library is shared by the whole
 * process, so a test without the fixture first reloads the root it needs.
 */
#include <gtest/gtest.h>

#include "FakeClientFixture.h"
#include "simulators/CoreSimulator.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using CoreSimulatorBridge = FakeClientTest;

TEST(CoreSimulatorMissing, EveryOperationIsNeutralWithoutTheLibrary) {
    testing::TempFolder empty;
    reloadCoreSimulatorForTest(empty.path());
    EXPECT_FALSE(loadCoreSimulator());
    EXPECT_FALSE(coreSimulatorResponds("lvsim_device_find"));
    EXPECT_FALSE(coreSimulatorDevice("6F1C2A3B-0000-4000-8000-00000000000A"));
    // An empty handle stands for a device that was never found; each operation has to accept it
    // and give its empty answer.
    const CoreSimulatorDevice none;
    EXPECT_FALSE(coreSimulatorLastBoot(none));
    EXPECT_TRUE(coreSimulatorScreens(none).empty());
    EXPECT_FALSE(coreSimulatorMemoryWarning(none));
    EXPECT_FALSE(coreSimulatorDarwinState(none, "com.apple.backboardd.orientation"));
    EXPECT_FALSE(backboardOrientation(none));
    EXPECT_FALSE(coreSimulatorFramebuffer(ScreenDescriptor{}));
    EXPECT_FALSE(coreSimulatorScreenOrientation(ScreenDescriptor{}));
    unregisterScreenCallbacks(ScreenDescriptor{}, "x");
}

TEST_F(CoreSimulatorBridge, AUdidThatIsNoUuidNeverReachesTheFramework) {
    EXPECT_FALSE(coreSimulatorDevice("not-a-uuid"));
    // A valid identifier with one character too many, so a check of the leading 36 characters
    // alone would let it through. The scripted library records each find, which is why an empty
    // record proves that neither text got that far.
    EXPECT_FALSE(coreSimulatorDevice(udid + "0"));
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(coreSimulatorDevice(udid, "/Dev"));
    // Well formed but unknown: this one does reach the library, which finds no match and returns
    // null.
    EXPECT_FALSE(coreSimulatorDevice(randomUuidText(), "/Dev"));
    // Without a developer directory at hand, the one xcode-select names now is asked for.
    EXPECT_TRUE(coreSimulatorDevice(udid));
}

TEST_F(CoreSimulatorBridge, LastBootOnlyWhileBooted) {
    device.hasLastBoot = 1;
    device.lastBoot = 1'800'000'000;
    apply();
    const auto booted = coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(booted);
    EXPECT_EQ(coreSimulatorLastBoot(*booted), core::WallTime(std::chrono::seconds(1'800'000'000)));
    // The script still has hasLastBoot set and the library answers without looking at the state,
    // so the missing value must come from the bridge's own state check. The lower-case "booted"
    // shows that the comparison is exact.
    for (const char* state : {"Shutdown", "booted", "Booting"}) {
        SCOPED_TRACE(state);
        std::snprintf(device.state, sizeof device.state, "%s", state);
        apply();
        EXPECT_FALSE(coreSimulatorLastBoot(*booted));
    }
}

TEST_F(CoreSimulatorBridge, ScreensKeepTheirOrderAndLeaveOtherDisplayClassesOut) {
    device.screenCount = 3;
    device.screenIds[0] = 1;
    device.screenIds[1] = 5;
    // The other display classes stay 0 from the zeroed device, so only screen 5 is dropped and the
    // ids 1, 5, 2 become 1, 2.
    device.displayClasses[1] = 1;
    device.screenIds[2] = 2;
    apply();
    const auto found = coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(found);
    const auto screens = coreSimulatorScreens(*found);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].id, 1);
    EXPECT_EQ(screens[1].id, 2);
    EXPECT_EQ(screens[1].descriptor.screenID, 2u);
}

TEST_F(CoreSimulatorBridge, BackboardOrientationTable) {
    const auto found = coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(found);
    struct Case {
        std::uint64_t state;
        std::optional<int> turns;
    };
    // States 1 to 4 map to 0, 2, 1 and 3 turns, so the number can't be had by subtracting one; 0
    // and 5 lie just outside the range and give no value.
    for (const auto& c :
         {Case{0, std::nullopt}, Case{1, 0}, Case{2, 2}, Case{3, 1}, Case{4, 3}, Case{5, std::nullopt}}) {
        SCOPED_TRACE(c.state);
        device.hasDarwinState = 1;
        device.darwinState = c.state;
        apply();
        EXPECT_EQ(backboardOrientation(*found), c.turns);
        // apply() emptied the record, so this also proves that one reading costs one query and no
        // new search for the device.
        EXPECT_EQ(calls(), "darwin com.apple.backboardd.orientation\n");
    }
    device.hasDarwinState = 0;
    apply();
    EXPECT_FALSE(backboardOrientation(*found));
}

TEST_F(CoreSimulatorBridge, OperationsTheLibraryLacksAreNeutral) {
    // The scripted library offers no memory warning, framebuffer or callbacks.
    const auto found = coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(found);
    EXPECT_FALSE(coreSimulatorResponds("lvsim_device_simulate_memory_warning"));
    EXPECT_FALSE(coreSimulatorMemoryWarning(*found));
    EXPECT_FALSE(coreSimulatorFramebuffer(ScreenDescriptor{*found, 1}));
    // There is no result to compare; the check is that the call returns although the library has
    // no such operation.
    unregisterScreenCallbacks(ScreenDescriptor{*found, 1}, "x");
}

TEST(CoreSimulatorPartial, TheRuntimesOlderLibraryLacksTheMemoryWarningOnly) {
    reloadCoreSimulatorForTest(LUMVANE_PARTIAL_CLIENT_ROOT);
    EXPECT_TRUE(loadCoreSimulator());
    // A missing operation doesn't make the load fail. Callers have to ask for each operation by
    // name instead of relying on loadCoreSimulator() alone.
    EXPECT_FALSE(coreSimulatorResponds("lvsim_device_simulate_memory_warning"));
    EXPECT_TRUE(coreSimulatorResponds("lvsim_device_find"));
}

}  // namespace
}  // namespace lumvane::simulators
