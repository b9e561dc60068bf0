/*
 * Drives the input actor against the simulator runtime of the build, and judges the result by the
 * device's own screen, element tree and pasteboard. The base fixture finds a booted device,
 * installs the Xcode driver and creates the input; run() then sends a command and waits for its
 * outcome. Since a finished command does not mean that the screen has changed yet, the checks poll
 * with a limit. The second fixture adds the driver steps that typing and pasting need. A booted
 * device must be present before a test starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "RuntimeTreeReads.h"
#include "input/InputDriverSteps.h"
#include "input/SimulatorInput.h"
#include "input/TranslationBridge.h"
#include "platform/keyboard/KeyboardFiles.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/ToolRunner.h"
#include "support/CapturedLog.h"
#include "support/TempFolder.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;
using Kind = TouchCommand::Kind;
using testing::readSnapshot;
using testing::RuntimeTreeReads;

// The booted device's main screen, copied whole; empty when it cannot be read.
std::string picture(const std::string& udid, const std::string& developerDirectory) {
    const auto device = simulators::coreSimulatorDevice(udid, developerDirectory);
    if (!device)
        return {};
    const auto surface = simulators::coreSimulatorFramebuffer(simulators::ScreenDescriptor{*device, 1});
    if (!surface)
        return {};
    // The operations are found by name at run time; decltype takes only the declared signature, so
    // the cast must name the same function as the string.
    const auto lock = reinterpret_cast<decltype(&lvsim_surface_lock)>(
        simulators::coreSimulatorOperation("lvsim_surface_lock"));
    const auto unlock = reinterpret_cast<decltype(&lvsim_surface_unlock)>(
        simulators::coreSimulatorOperation("lvsim_surface_unlock"));
    const auto rows = reinterpret_cast<decltype(&lvsim_surface_height)>(
        simulators::coreSimulatorOperation("lvsim_surface_height"));
    const auto stride = reinterpret_cast<decltype(&lvsim_surface_bytes_per_row)>(
        simulators::coreSimulatorOperation("lvsim_surface_bytes_per_row"));
    // An unlock that does not return 1 means the copy cannot be used, so the whole lock, copy and
    // unlock is tried again, up to ten times.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::uint64_t token = 0;
        const void* pixels = lock(surface->get(), &token);
        // Copied before the unlock, as the pixels may be read only while the surface is locked.
        // The size is rows times bytes per row, so any padding at the row ends is copied too.
        std::string copy(static_cast<const char*>(pixels),
                         std::size_t{rows(surface->get())} * stride(surface->get()));
        if (unlock(surface->get(), token) == 1)
            return copy;
    }
    return {};
}

// Compares place by place, so content that merely moves counts wherever the byte at a place is now
// another one.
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
        // The runtime must be chosen before the catalog is asked, or the list could come from
        // another installation.
        platform::useOwnRuntime(home);
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        simulators::DTUHIDConnection::reloadCoreDeviceForTest(LUMVANE_RUNTIME_ROOT);
        const auto listed = catalog.listBlocking();
        ASSERT_TRUE(listed);
        const auto booted =
            std::find_if(listed->begin(), listed->end(), [](const auto& s) { return s.isBooted; });
        // A failed assertion here leaves only SetUp. GoogleTest then skips the test body but still
        // runs TearDown, where resetting an empty input does no harm.
        ASSERT_NE(booted, listed->end());
        udid = booted->identifier;
        // No driver steps are passed here, as the touch tests do without typing and pasting;
        // TypingRuntimeTest installs its own over this.
        simulators::installXcodeDriver(*driver, blocking, notes, xcode, nullptr);
        input = SimulatorInput::make(udid, driver);
    }
    void TearDown() override {
        // The input is let go before the service is stopped, so the fixture no longer holds an
        // actor that would use it.
        input.reset();
        (void)platform::stopService();
    }

    InputOutcome run(const TouchCommand& command) {
        std::promise<InputOutcome> ended;
        // The first function answers true throughout, so the command is never called off. The
        // callback refers to the local promise, which stays alive because get() blocks until the
        // outcome is set.
        input->run([] { return true; }, command, "page", 0,
                   [&ended](InputOutcome outcome, double) { ended.set_value(outcome); });
        return ended.get_future().get();
    }

    std::string screen() {
        std::string seen;
        // Tries up to 100 times with pauses of 50 ms, so about 5 seconds and more. The pause also
        // follows a successful try, and the result is still empty if no try succeeded.
        for (int i = 0; i < 100 && seen.empty(); ++i, std::this_thread::sleep_for(50ms))
            seen = picture(udid, xcode.current().developerDirectory);
        return seen;
    }

    // Waits until the screen differs from `reference` in at least `share` of its bytes (`differs`),
    // or in at most a hundredth (`!differs`).
    bool screenBecomes(const std::string& reference, bool differs, double share = 0.1) {
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
            const std::size_t changed = differingBytes(reference, screen());
            // With a share of 0.1 and a picture of 10,000,000 bytes, a change needs 1,000,000
            // differing bytes, while a return allows 100,000. The gap leaves room for small parts
            // of the screen that change on their own.
            if (differs ? changed >= reference.size() * share : changed <= reference.size() / 100)
                return true;
        }
        return false;
    }

    // The screen once it is the same twice 0.2 s apart.
    std::string settledScreen() {
        // An app that is still opening would differ from picture to picture, so a reference taken
        // too early would make any later check pass. After 50 rounds the last picture is returned
        // even if it still changes.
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

    // The order matters: catalog and notes are built from xcode, and input is given the driver.
    // Destruction runs the other way, so what they refer to outlives them.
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
    // Fractions of the screen where the home screen shows an app's icon; a home screen arranged
    // otherwise needs another point.
    tap.across = 0.40;
    tap.down = 0.106;
    ASSERT_EQ(run(tap), InputOutcome::done);
    EXPECT_TRUE(screenBecomes(homeScreen, true));

    TouchCommand home;
    home.type = Kind::home;
    ASSERT_EQ(run(home), InputOutcome::done);
    // Compared with the picture from before the tap, so the swipe must bring back the same home
    // screen and not merely leave the app.
    EXPECT_TRUE(screenBecomes(homeScreen, false));
}

TEST_F(InputRuntimeTest, LockAndUnlock) {
    const std::string homeScreen = screen();
    ASSERT_FALSE(homeScreen.empty());
    TouchCommand lock;
    lock.type = Kind::lock;
    ASSERT_EQ(run(lock), InputOutcome::done);
    // The actor's own record and the device's screen are checked separately, since either could
    // change without the other.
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
    // The path is put in single quotes because std::system hands the line to a shell, where a
    // space in the root would split it. The space at the end separates the subcommand added later.
    const std::string simctl = "'" + root + "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl' ";
    ASSERT_EQ(std::system(
                  (simctl + "install booted '" + root + "/Library/Developer/SampleApps/Jotter.app'").c_str()),
              0);
    const std::string homeScreen = screen();
    ASSERT_EQ(std::system((simctl + "launch booted com.lumvane.sample.jotter >/dev/null").c_str()), 0);
    ASSERT_TRUE(screenBecomes(homeScreen, true));
    // Taken once the launch has come to rest, so that a difference found later comes from the
    // scroll and not from the opening app.
    const std::string list = settledScreen();

    // The finger goes up a third of the screen in the lower half, over the notes.
    TouchCommand scroll;
    scroll.type = Kind::scroll;
    scroll.across = 0.5;
    scroll.down = 0.8;
    // The swipe goes against the delta, so the finger moves from 0.8 to 0.5.
    scroll.deltaDown = 0.3;
    EXPECT_EQ(run(scroll), InputOutcome::done);
    // Only the rows' text moves on the white list, about a hundredth of the screen's bytes; a list
    // that stayed would differ in none.
    EXPECT_TRUE(screenBecomes(list, true, 0.003));
    EXPECT_EQ(std::system((simctl + "uninstall booted com.lumvane.sample.jotter").c_str()), 0);
}

// The translation bridges between the runtime's translator and their devices: a token's questions
// reach the device registered for it with the bridge that registered it, and a token without a
// live device fails until registered again.
TEST_F(InputRuntimeTest, TheBridgeAnswersOnlyTheTokensOfLiveDevices) {
    const auto translator = sharedTranslator();
    ASSERT_TRUE(translator);
    const auto owned = TranslationBridge::make(std::chrono::milliseconds(4000));
    TranslationBridge& bridge = *owned;
    // This reference is kept to the end of the test, because the bridge's own is weak and its
    // tokens would otherwise stop working midway.
    auto device = simulators::coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(device);

    EXPECT_EQ(readFrontmostTree(*translator, "never registered"), TreeAnswer::noAnswer());
    // The translator's answer alone does not tell why there is no tree; the bridge marks the token
    // whose question found no device.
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
    // Registering clears the mark at once, before any new reading.
    EXPECT_FALSE(bridge.hasFailed("released"));
    EXPECT_TRUE(readFrontmostTree(*translator, "released").isRead());

    // A second owner's bridge answers its own tokens beside the first; once it goes, the first
    // still answers its own.
    auto second = TranslationBridge::make(std::chrono::milliseconds(4000));
    second->registerToken("second", *device);
    // Read in turn through the one shared translator, so a second bridge must not take over the
    // questions meant for the first.
    EXPECT_TRUE(readFrontmostTree(*translator, "second").isRead());
    EXPECT_TRUE(readFrontmostTree(*translator, "first").isRead());
    EXPECT_FALSE(bridge.hasFailed("first"));
    second.reset();
    EXPECT_TRUE(readFrontmostTree(*translator, "first").isRead());
}

// Typing and pasting with input's driver steps, the pasteboard tool of the build and the runtime's
// tree.
class TypingRuntimeTest : public InputRuntimeTest {
  protected:
    void SetUp() override {
        InputRuntimeTest::SetUp();
        // An assertion that fails in the base SetUp returns only from that function. Without this
        // check the code below would go on with no device found.
        if (HasFatalFailure())
            return;
        auto steps =
            std::make_shared<InputDriverSteps>(xcode, kClippen, std::make_shared<RuntimeTreeReads>());
        // Replaces what the base fixture installed in the same driver object. The input already
        // holds that object, so it need not be made again.
        simulators::installXcodeDriver(*driver, blocking, notes, xcode, std::move(steps));
        simctl = xcode.current().simctlPath();
    }

    simulators::ToolResult spawn(std::vector<std::string> arguments, std::optional<std::string> input) {
        // Puts the simctl part in front, so {"--clear"} becomes spawn, the device, the tool,
        // --clear. A tool that gives no result counts as status -1, which no case expects.
        arguments.insert(arguments.begin(), {"spawn", udid, kClippen});
        return simulators::runTool(simctl, arguments, input, false, {}, 30)
            .value_or(simulators::ToolResult{-1, ""});
    }
    simulators::ToolResult pbpaste() {
        // Reads the pasteboard through simctl and not through the tool under test, so that tool's
        // errors cannot hide themselves. An empty pasteboard gives status 1.
        return simulators::runTool(simctl, {"pbpaste", udid}, std::nullopt, false, {}, 30)
            .value_or(simulators::ToolResult{-1, ""});
    }

    std::optional<std::string> fieldValue() {
        // No value means that no tree or no text field was found; an empty string means a field
        // with nothing in it.
        const auto snapshot = readSnapshot(udid);
        if (!snapshot)
            return std::nullopt;
        for (const auto& element : snapshot->elements)
            if (element.role == "textField")
                return element.value.value_or("");
        return std::nullopt;
    }

    const std::string kClippen = LUMVANE_TEST_CLIPPEN;
    std::string simctl;
};

TEST_F(TypingRuntimeTest, ClippenAnswersWithItsExitStatus) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> input;
        int status;
        std::string output;
        int pbpasteStatus;
        std::string pasteboard;
    };
    const std::string allText =
        "public.plain-text\npublic.text\npublic.utf16-plain-text\npublic.utf8-plain-text";
    // The cases share one pasteboard, so their order matters. The report names the types that the
    // new text replaces: nothing after the clearing, the text types once "Grüße" is there. Empty
    // input and bytes that are not UTF-8 end with 2 and leave the earlier text in place. --clear
    // counts only as the first argument and in lower case; otherwise the input is put as text.
    const Case cases[] = {
        {{"--clear"}, "ignored", 0, "", 1, ""},
        {{"--report"}, "Grüße\n", 0, "", 0, "Grüße\n"},
        {{"--report"}, "東京 😀", 0, allText, 0, "東京 😀"},
        {{}, "", 2, "", 0, "東京 😀"},
        {{"--report"}, "", 2, "", 0, "東京 😀"},
        {{}, "\xff\xfe", 2, "", 0, "東京 😀"},
        {{"--CLEAR"}, "loud", 0, "", 0, "loud"},
        {{"set", "--clear"}, "second", 0, "", 0, "second"},
    };
    for (const auto& c : cases) {
        const auto ran = spawn(c.arguments, c.input);
        EXPECT_EQ(ran.status, c.status) << *c.input;
        EXPECT_EQ(ran.output, c.output) << *c.input;
        const auto pasted = pbpaste();
        EXPECT_EQ(pasted.status, c.pbpasteStatus) << *c.input;
        EXPECT_EQ(pasted.output, c.pasteboard) << *c.input;
    }
    // Outside a simulator there is no pasteboard for the text.
    EXPECT_EQ(simulators::runTool(kClippen, {}, std::string("text"), false, {}, 30)->status, 1);
}

TEST_F(TypingRuntimeTest, ThePasteboardGetsBackItsTextOnly) {
    const Pasteboard::Tools tools{simctl, kClippen};
    lumvane::testing::CapturedLog log;
    // An image only: nothing to put back but an empty pasteboard.
    ASSERT_EQ(simulators::runTool(simctl, {"spawn", udid, LUMVANE_TEST_SIMPASTE, "set-data", "public.png"},
                                  std::string("PNG"), false, {}, 30)
                  ->status,
              0);
    // The saved part holds an empty text and the list of types that cannot be put back. That list
    // is what the later restore names in its log line.
    const auto image = Pasteboard::putText("new", udid, tools);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, (SavedPasteboard{"", {"public.png"}}));
    EXPECT_EQ(pbpaste().output, "new");
    Pasteboard::restore(*image, udid, tools);
    // Status 1 shows that the pasteboard is empty again, and not left with "new".
    EXPECT_EQ(pbpaste().status, 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"the pasteboard of " + udid +
                                                    " got back its text only, not public.png"});

    ASSERT_EQ(spawn({}, "old").status, 0);
    const auto text = Pasteboard::putText("new", udid, tools);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, (SavedPasteboard{"old", {}}));
    Pasteboard::restore(*text, udid, tools);
    EXPECT_EQ(pbpaste().output, "old");
    // Without the pasteboard tool there is no way to put the text, so the result is empty.
    EXPECT_FALSE(Pasteboard::putText("new", udid, {simctl, std::nullopt}));
}

TEST_F(TypingRuntimeTest, TypedTextReachesTheFieldThroughTheDevicesLayout) {
    const std::string root = LUMVANE_RUNTIME_ROOT;
    ASSERT_EQ(
        simulators::runTool(simctl, {"install", udid, root + "/Library/Developer/SampleApps/Jotter.app"},
                            std::nullopt, false, {}, 60)
            ->status,
        0);
    const auto device = simulators::coreSimulatorDevice(udid, xcode.current().developerDirectory);
    ASSERT_TRUE(device);
    const auto dataPath = simulators::coreSimulatorDataPath(*device);
    ASSERT_TRUE(dataPath);
    struct Case {
        std::string app;
        std::string keyboard;
        std::string text;
        std::string shown;
    };
    // "yz" comes out swapped when the host plans with one layout and the device types with another;
    // the US keys type ü and ß through the option layer; the runtime's Notes app has the edit menu.
    const Case cases[] = {
        {"com.lumvane.sample.jotter", "de_DE@sw=QWERTZ;hw=German", "Grüße yz, @€", "Grüße yz, @€"},
        {"com.lumvane.sample.jotter", "en_US@sw=QWERTY;hw=Automatic", "Hello yz {~}", "Hello yz {~}"},
        // The decomposed é is typed as option-e, e.
        {"com.apple.mobilenotes", "en_US@sw=QWERTY;hw=Automatic", "Grüße, 東京 😀 e\u0301!",
         "Grüße, 東京 😀 \u00e9!"},
    };
    // Cases for the same app follow each other on one field, so each must leave it empty for the
    // next search for an empty text field.
    for (const auto& c : cases) {
        // Written before the app is launched, into the device's own data folder, so that the
        // host's plan and the device's typing start from the same layout.
        ASSERT_TRUE(platform::keyboard::writeKeyboardPreferences(*dataPath, c.keyboard, "en_US"));
        ASSERT_EQ(simulators::runTool(simctl, {"launch", udid, c.app}, std::nullopt, false, {}, 60)->status,
                  0);
        const auto field = testing::emptyTextField(udid);
        ASSERT_TRUE(field) << c.app;
        TouchCommand typed;
        typed.type = Kind::tap;
        typed.across = field->across;
        typed.down = field->down;
        // The tap gives the field the focus, without which the typed keys would have no target.
        // The same command object is then reused with another type and text.
        ASSERT_EQ(run(typed), InputOutcome::done);
        typed.type = Kind::typeText;
        typed.text = c.text;
        EXPECT_EQ(run(typed), InputOutcome::done) << c.text;
        // The keys are sent before the app has shown them, so the value is polled up to 40 times,
        // with 50 ms between readings. The check after the loop reads once more and reports the
        // last value on failure.
        for (int i = 0; i < 40 && fieldValue() != c.shown; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(fieldValue(), c.shown);
        // Return adds the note, which empties Jotter's field.
        typed.text = "\n";
        EXPECT_EQ(run(typed), InputOutcome::done);
    }
    EXPECT_EQ(simulators::runTool(simctl, {"uninstall", udid, "com.lumvane.sample.jotter"}, std::nullopt,
                                  false, {}, 60)
                  ->status,
              0);
}

}  // namespace
}  // namespace lumvane::input
