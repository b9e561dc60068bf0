/*
 * Checks how one screen of a simulator is chosen when it may have several. ScreenNotes takes a
 * lone screen as it is, and otherwise asks a callback for the active display and remembers the
 * answer for a while, unless a display has noted the screen it reads. Time is passed in by the
 * caller, so the tests of the notes never sleep. The later tests cover the parsing of the device
 * tool's JSON answer, and then the whole path from a scripted device through a script in the
 * tool's place to SimulatorScreen::current and interfaceOrientation.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "FakeClientFixture.h"
#include "platform/system/AtomicFile.h"
#include "simulators/SimulatorScreen.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;

// Notes with an asker that answers what the test says and counts the questions.
struct ScriptedNotes {
    std::optional<int> active;
    int asked = 0;
    // The callback captures this and reads active at the time of each question, so a test can
    // change the answer between calls. For the same reason a ScriptedNotes must stay where it was
    // built.
    ScreenNotes notes{[this](const std::string&) {
        ++asked;
        return active;
    }};
};

const core::BootTime kStart = std::chrono::seconds(100);

TEST(ScreenNotes, OneScreenIsChosenWithoutAsking) {
    ScriptedNotes s;
    EXPECT_EQ(s.notes.choose("A", {4}, kStart), (SimulatorScreen{4, false}));
    EXPECT_EQ(s.asked, 0);
    EXPECT_EQ(s.notes.choose("B", {}, kStart), (SimulatorScreen{1, false}));
    EXPECT_FALSE(s.notes.freshScreen("B", kStart));  // no note for no screens
}

TEST(ScreenNotes, SeveralScreensAskTheToolAtMostEveryTwoSeconds) {
    ScriptedNotes s;
    s.active = 2;
    EXPECT_EQ(s.notes.choose("A", {1, 2}, kStart), (SimulatorScreen{2, true}));
    // At 1999 ms the remembered answer still holds and asked stays at 1. At exactly 2 s it has
    // expired, and the next choice asks again.
    EXPECT_EQ(s.notes.choose("A", {1, 2}, kStart + 1999ms), (SimulatorScreen{2, true}));
    EXPECT_EQ(s.asked, 1);
    s.active = 1;
    EXPECT_EQ(s.notes.choose("A", {1, 2}, kStart + 2s), (SimulatorScreen{1, true}));
    EXPECT_EQ(s.asked, 2);
}

TEST(ScreenNotes, AnAnswerOutsideTheScreensOrNoneGivesTheFirst) {
    // Neither 7, which is not in the list, nor a missing answer can be used. The fallback is the
    // first screen listed, here 3, not the lowest number.
    for (const auto& active : {std::optional<int>(7), std::optional<int>()}) {
        ScriptedNotes s;
        s.active = active;
        EXPECT_EQ(s.notes.choose("A", {3, 2}, kStart), (SimulatorScreen{3, true}));
    }
}

TEST(ScreenNotes, ADisplaysNoteWinsForAsLongAsItReads) {
    ScriptedNotes s;
    s.active = 1;
    // A display's note is not bound by the two-second limit: ten minutes later it still gives 2,
    // although the callback would say 1. After removeNote the callback decides again.
    s.notes.noteReadByDisplay("A", SimulatorScreen{2, true}, kStart);
    EXPECT_EQ(s.notes.choose("A", {1, 2}, kStart + 10min), (SimulatorScreen{2, true}));
    EXPECT_EQ(s.asked, 0);
    s.notes.removeNote("A");
    EXPECT_EQ(s.notes.choose("A", {1, 2}, kStart + 10min), (SimulatorScreen{1, true}));
}

TEST(ScreenNotes, ADisplayThatNotesWhileAChoiceIsMadeKeepsItsNote) {
    // The callback needs the object it is being built into, hence the pointer filled in
    // afterwards. It notes screen 2 from inside choose and then answers 1, so choose has to
    // respect a note that appeared while it was asking. It also must not hold a non-recursive lock
    // during the question, or this call back into the notes would deadlock.
    ScreenNotes* notes = nullptr;
    ScreenNotes racing([&notes](const std::string& udid) {
        notes->noteReadByDisplay(udid, SimulatorScreen{2, true}, kStart);
        return std::optional<int>(1);
    });
    notes = &racing;
    EXPECT_EQ(racing.choose("A", {1, 2}, kStart), (SimulatorScreen{2, true}));
    EXPECT_EQ(racing.choose("A", {1, 2}, kStart + 1h), (SimulatorScreen{2, true}));
}

TEST(ScreenAnswer, ActiveDisplayOfTheToolsAnswer) {
    struct Case {
        const char* json;
        std::optional<int> active;
    };
    // A display without "active" counts as inactive, the first active one wins even if a later one
    // is active too, and an identifier given as text is not accepted.
    const Case cases[] = {
        {R"({"result":{"displays":[{"displayId":1},{"displayId":2,"active":true}]}})", 2},
        {R"({"result":{"displays":[{"displayId":1,"active":false},{"displayId":2}]}})", std::nullopt},
        {R"({"result":{"displays":[{"displayId":3,"active":true},{"displayId":2,"active":true}]},"x":1})", 3},
        {R"({"result":{"displays":[{"displayId":"2","active":true}]}})", std::nullopt},
        {R"({"result":{}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(activeDisplayOfAnswer(c.json), c.active);
    }
}

// The screen in use of a scripted device, with a script standing in for the device tool.
using SimulatorScreenTest = FakeDeviceToolTest;

TEST_F(SimulatorScreenTest, TwoScreensTakeTheActiveDisplayOfTheDeviceTool) {
    device.screenCount = 2;
    device.screenIds[1] = 2;
    device.hasUiOrientation = 1;
    device.uiOrientation = 4;
    apply();
    putDevicectl(
        R"(echo '{"result":{"displays":[{"displayId":1,"active":false},{"displayId":2,"active":true}]}}')");
    EXPECT_EQ(SimulatorScreen::current(udid, notes, xcode), (SimulatorScreen{2, true}));
    // This second call follows at once and uses the remembered answer, which is why asked() holds
    // a single command line below.
    EXPECT_EQ(SimulatorScreen::current(udid, notes, xcode), (SimulatorScreen{2, true}));
    EXPECT_EQ(asked(), "device info displays --device " + udid + " --quiet --json-output -\n");
    EXPECT_EQ(interfaceOrientation(udid, notes, xcode), 1);
    EXPECT_NE(calls().find("orientation of 2"), std::string::npos);
}

TEST_F(SimulatorScreenTest, AFailingToolGivesTheFirstScreen) {
    device.screenCount = 2;
    device.screenIds[0] = 1;
    device.screenIds[1] = 2;
    apply();
    // The printed answer is well formed and names display 2, but the exit status 1 makes it
    // worthless, so the first screen is used.
    putDevicectl("echo '{\"result\":{\"displays\":[{\"displayId\":2,\"active\":true}]}}'; exit 1");
    EXPECT_EQ(SimulatorScreen::current(udid, notes, xcode), (SimulatorScreen{1, true}));
}

TEST_F(SimulatorScreenTest, AnUnknownDeviceIsTheMainScreenWithoutANote) {
    const auto other = randomUuidText();
    EXPECT_EQ(SimulatorScreen::current(other, notes, xcode), (SimulatorScreen{1, false}));
    EXPECT_FALSE(notes.freshScreen(other, core::Clock::system().sinceBoot()));
    EXPECT_FALSE(interfaceOrientation(other, notes, xcode));
    EXPECT_EQ(asked(), "");
}

}  // namespace
}  // namespace lumvane::simulators
