/*
 * Drives the HID connection against the scripted client library and reads the library's call
 * record to see what was sent, to which part and in what order. A test opens a connection through
 * the fixture's pool, notes and Xcode lookup, then calls apply() to drop the calls made by opening
 * before it sends events. Sent events are followed by flush(), which is expected to send a barrier
 * to the parts that took something. Two further tests need no connection: one looks for missing
 * library operations, the other maps screen numbers to targets.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "FakeClientFixture.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/SimulatorScreen.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;
using DTUHIDConnectionTest = FakeClientTest;

// The order counts: the result is compared as a vector, so the missing names must be reported in
// this sequence.
const std::vector<std::string> kAllOperations{"lvsim_coredevice_all_devices", "lvsim_hid_get_implementation",
                                              "lvsim_hid_part_release",       "lvsim_digitizer_send",
                                              "lvsim_keyboard_send",          "lvsim_button_send_custom",
                                              "lvsim_hid_send_barrier"};

TEST(CoreDeviceSymbols, MissingLibraryLacksEveryOperationPartialLacksSomeFullLacksNone) {
    testing::TempFolder empty;
    EXPECT_EQ(DTUHIDConnection::findMissingCoreDeviceSymbolsForTest(empty.path()), kAllOperations);
    EXPECT_EQ(DTUHIDConnection::findMissingCoreDeviceSymbolsForTest(LUMVANE_PARTIAL_CLIENT_ROOT),
              std::vector<std::string>{"lvsim_button_send_custom"});
    EXPECT_EQ(DTUHIDConnection::findMissingCoreDeviceSymbolsForTest(LUMVANE_RUNTIME_ROOT),
              std::vector<std::string>{});
}

TEST(DTUHIDTarget, ScreensTwoToTenAreAddressedOthersAreTheMainScreen) {
    // Both ends of the range and their neighbours are covered: 2 and 10 pass unchanged, while 11,
    // 0 and -2 fall back to 1.
    for (const auto& [number, target] :
         {std::pair{1, 1}, {2, 2}, {3, 3}, {10, 10}, {11, 1}, {0, 1}, {-2, 1}}) {
        EXPECT_EQ(DTUHIDConnection::digitizerTarget(number), target) << number;
    }
}

TEST_F(DTUHIDConnectionTest, OpeningAsksForTheThreePartsInOrder) {
    auto opened = DTUHIDConnection::open(blocking, udid, notes, xcode);
    ASSERT_TRUE(opened);
    // Part 0 takes touches, part 1 keys and part 2 buttons, as the barrier numbers in the flush
    // test show.
    EXPECT_EQ(calls(), "part 0\npart 1\npart 2\n");
}

TEST_F(DTUHIDConnectionTest, OpeningFailsWithoutADeviceOrAPart) {
    EXPECT_EQ(DTUHIDConnection::open(blocking, "not-a-uuid", notes, xcode).error(), HIDFailure::noScreen);
    // The keyboard part is refused, after the digitizer has already been given.
    device.failingCapability = 1;
    apply();
    auto refused = DTUHIDConnection::open(blocking, udid, notes, xcode);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HIDFailure::unavailable);
    EXPECT_EQ(calls(), "part 0\npart 1\n");  // the button is not asked once the keyboard failed
}

TEST_F(DTUHIDConnectionTest, ADeviceListedWithinTwoSecondsIsFoundALaterOneIsNot) {
    // The delay counts from apply(), which restarts the scripted clock, so open() has to be called
    // right after it. With 1.5 seconds the device appears inside the two-second search; with 2.5
    // it comes too late.
    device.listedAfterSeconds = 1.5;
    apply();
    auto found = DTUHIDConnection::open(blocking, udid, notes, xcode);
    EXPECT_TRUE(found);
    device.listedAfterSeconds = 2.5;
    apply();
    const auto started = std::chrono::steady_clock::now();
    auto missing = DTUHIDConnection::open(blocking, udid, notes, xcode);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), HIDFailure::noScreen);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              6s);  // gave up without waiting for the whole open limit
}

TEST_F(DTUHIDConnectionTest, TouchesTargetTheScreenInUse) {
    auto hid = DTUHIDConnection::open(blocking, udid, notes, xcode);
    ASSERT_TRUE(hid);
    const auto now = core::Clock::system().sinceBoot();
    for (const auto& [number, target] : {std::pair{3, "3"}, {1, "1"}, {11, "1"}, {0, "1"}}) {
        SCOPED_TRACE(number);
        // The noted screen decides the target, so the same connection must follow a change of
        // screen between two touches. The second field of the pair is the expected target as text:
        // 3 stays "3", 11 and 0 become "1".
        notes.noteReadByDisplay(udid, SimulatorScreen{number, true}, now);
        apply();
        ASSERT_TRUE((*hid)->sendTouch(TouchPhase::start, ScreenEdge::bottom, 0.25, 0.5));
        // The fields are phase, edge, across, down and target: start is sent as 0 and the bottom
        // edge as 3.
        EXPECT_EQ(calls(), std::string("touch 0 3 0.25 0.5 ") + target + "\n");
    }
}

TEST_F(DTUHIDConnectionTest, BarriersGoOnlyToPartsThatTookEventsOncePerFlush) {
    auto hid = DTUHIDConnection::open(blocking, udid, notes, xcode);
    ASSERT_TRUE(hid);
    apply();
    // The library takes a 16-bit usage, so 0x10004 arrives as its low half, 4, and is recorded as
    // "key 4 1".
    ASSERT_TRUE((*hid)->sendKey(HIDKey{7, 0x10004}, true));
    ASSERT_TRUE((*hid)->sendKey(HIDKey{7, 4}, false));
    (*hid)->flush();
    (*hid)->flush();
    // Two key events give one barrier, and the second flush adds none because the first one
    // cleared the mark on the keyboard part.
    EXPECT_EQ(calls(), "key 4 1\nkey 4 0\nbarrier 1\n");

    // The screen in use is noted, so the touch asks nothing of the framework but its send.
    notes.noteReadByDisplay(udid, SimulatorScreen{1, false}, core::Clock::system().sinceBoot());
    apply();
    // Usage page 12 goes to the button part, whereas page 7 went to the keyboard.
    ASSERT_TRUE((*hid)->sendKey(HIDKey{12, 64}, true));
    ASSERT_TRUE((*hid)->sendTouch(TouchPhase::end, ScreenEdge::none, 0, 1));
    (*hid)->flush();
    // Barriers follow the part numbers, not the order of sending: the button event came first, yet
    // part 0 gets its barrier before part 2.
    EXPECT_EQ(calls(), "button 12 64 1\ntouch 2 0 0 1 1\nbarrier 0\nbarrier 2\n");
}

TEST_F(DTUHIDConnectionTest, ARefusedEventIsUnavailableAndLeavesNothingToFlush) {
    auto hid = DTUHIDConnection::open(blocking, udid, notes, xcode);
    ASSERT_TRUE(hid);
    device.refusesEvents = 1;
    apply();
    const auto touch = (*hid)->sendTouch(TouchPhase::start, ScreenEdge::none, 0.5, 0.5);
    ASSERT_FALSE(touch);
    EXPECT_EQ(touch.error(), HIDFailure::unavailable);
    EXPECT_EQ((*hid)->sendKey(HIDKey{7, 4}, true).error(), HIDFailure::unavailable);
    (*hid)->flush();
    // The library records an event even when it refuses it, so the record isn't empty here; only
    // the absence of barriers can be checked. A part must be marked for a flush only after it has
    // accepted an event.
    EXPECT_EQ(calls().find("barrier"), std::string::npos);
}

}  // namespace
}  // namespace lumvane::simulators
