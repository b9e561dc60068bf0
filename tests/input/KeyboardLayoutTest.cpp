/*
 * Checks how a keyboard layout turns text into key strokes, and how a simulator's layout is
 * chosen. The first tests write a KeyboardDescription out as uchr bytes, parse them and look
 * characters up in the resulting strokes, or split text into runs of keys and pastes. The
 * simulator tests lay out the runtime's files in one temporary folder and a device's preferences
 * in another, and a KeyboardLayouts reader brings the two together. That reader keeps its cache
 * and its record of logged simulators for the length of a test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "input/KeyboardLayout.h"
#include "platform/keyboard/KeyboardFiles.h"
#include "platform/keyboard/UchrWriter.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/TempFolder.h"

namespace lumvane::input {
namespace {

using platform::keyboard::KeyboardDescription;
using Strokes = std::vector<KeyStroke>;

// Page 7 is the HID usage page for keyboards; on it 4 is the US A key and 29 the US Z key.
constexpr HIDKey usage(std::uint32_t code) {
    return HIDKey{7, code};
}

std::optional<KeyboardLayout> parsed(const KeyboardDescription& description) {
    const auto data = platform::keyboard::writeUchr(description);
    return KeyboardLayout::parse(data, false);
}

// A small layout that shows which stroke wins: "z" unshifted on the last letter and shifted on the
// first; "q" on code 100 and on an earlier code; "é" directly with shift and option, and through
// option-e's dead key, which also gives "ü" after u; code 6 types two characters.
KeyboardDescription contestedLayout() {
    KeyboardDescription layout;
    // Each table pairs modifier states with the text its codes type and with the codes that start
    // a dead state. The states combine as bits: 2 is shift, 8 is option and 10 is both.
    KeyboardDescription::Table plain{{0},
                                     {{4, u"a"},
                                      {5, u"b"},
                                      {6, u"ab"},
                                      {8, u"e"},
                                      {20, u"q"},
                                      {24, u"u"},
                                      {29, u"z"},
                                      {100, u"q"},
                                      {44, u" "}},
                                     {}};
    KeyboardDescription::Table shift{{2}, {{4, u"z"}, {5, u"B"}}, {}};
    // With option, code 8 enters dead state 1, the first entry of deadStates, where e then gives é
    // and u gives ü.
    KeyboardDescription::Table option{{8}, {}, {{8, 1}}};
    KeyboardDescription::Table both{{10}, {{30, u"\u00e9"}}, {}};
    layout.tables = {plain, shift, option, both};
    layout.deadStates = {{u'\u00b4', {{u'e', u"\u00e9"}, {u'u', u"\u00fc"}}}};
    return layout;
}

TEST(KeyboardLayoutTest, TheFirstStateAndCodeAndDirectKeysWin) {
    const auto layout = parsed(contestedLayout());
    ASSERT_TRUE(layout);
    const auto& strokes = layout->strokes;
    // Plain code 29 beats shifted code 4, so the modifier state counts before the code.
    EXPECT_EQ(strokes.at("z"), (Strokes{{usage(29), {}}}));
    EXPECT_EQ(strokes.at("q"), (Strokes{{usage(20), {}}}));
    EXPECT_EQ(strokes.at("B"), (Strokes{{usage(5), {kLeftShift}}}));
    EXPECT_EQ(strokes.at("\u00e9"), (Strokes{{usage(30), {kLeftShift, kLeftOption}}}));
    // No key types ü directly, so it takes two strokes: option-e, then u without modifiers.
    EXPECT_EQ(strokes.at("\u00fc"), (Strokes{{usage(8), {kLeftOption}}, {usage(24), {}}}));
    EXPECT_FALSE(strokes.contains("ab"));
    EXPECT_FALSE(layout->typesThroughInputMethod);
}

TEST(KeyboardLayoutTest, UnusableDataGivesNoLayout) {
    auto data = platform::keyboard::writeUchr(contestedLayout());
    EXPECT_FALSE(KeyboardLayout::parse(std::span(data).first(39), false));
    EXPECT_FALSE(KeyboardLayout::translateKey(4, 0, 0, std::span(data).first(39)));

    // Tab and bell are control characters; a layout that types nothing else has no usable stroke,
    // so the parse gives no layout at all.
    KeyboardDescription controls;
    controls.tables = {{{0}, {{4, u"\t"}, {5, u"\u0007"}}, {}}};
    EXPECT_FALSE(parsed(controls));
}

TEST(KeyboardLayoutTest, TextSplitsIntoAlternatingRuns) {
    const KeyStroke a{usage(4), {}};
    const KeyStroke ret = KeyStroke::returnKey;
    const auto keys = [](Strokes strokes) {
        return TypingRun{TypingRun::Kind::keys, std::move(strokes), {}};
    };
    const auto paste = [](std::string text) {
        return TypingRun{TypingRun::Kind::paste, {}, std::move(text)};
    };
    // This layout has the US strokes, so a paste of "aa" can only come from the input method flag,
    // not from a missing stroke.
    KeyboardLayout inputMethod;
    inputMethod.typesThroughInputMethod = true;
    inputMethod.strokes = KeyboardLayout::us().strokes;
    // Without strokes the letters are pasted, yet the line break is still typed: the return key
    // does not depend on the layout's strokes.
    const KeyboardLayout empty;
    struct Case {
        const KeyboardLayout* layout;
        std::string text;
        std::vector<TypingRun> runs;
    };
    // Neighbouring characters of one kind join into one run. A carriage return with its line feed
    // counts as one character and gives one return, as U+2028 does. The three emoji joined by
    // U+200D stay together in one paste, and the a after them starts a run of keys.
    const Case cases[] = {
        {&KeyboardLayout::us(), "", {}},
        {&KeyboardLayout::us(), "aa", {keys({a, a})}},
        {&KeyboardLayout::us(), "a\u00e9", {keys({a}), paste("\u00e9")}},
        {&KeyboardLayout::us(), "\u00e9\n\u00e9", {paste("\u00e9"), keys({ret}), paste("\u00e9")}},
        {&KeyboardLayout::us(), "\r\n", {keys({ret})}},
        {&KeyboardLayout::us(), "\u2028", {keys({ret})}},
        {&KeyboardLayout::us(), "A", {keys({{usage(4), {kLeftShift}}})}},
        {&KeyboardLayout::us(),
         "\U0001F468\u200D\U0001F469\u200D\U0001F467a",
         {paste("\U0001F468\u200D\U0001F469\u200D\U0001F467"), keys({a})}},
        {&inputMethod, "aa\naa", {paste("aa"), keys({ret}), paste("aa")}},
        {&empty, "a\na", {paste("a"), keys({ret}), paste("a")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.layout->runs(c.text), c.runs) << c.text;
}

TEST(KeyboardLayoutTest, CanonicallyEquivalentCharactersShareAStroke) {
    const auto layout = parsed(contestedLayout());
    ASSERT_TRUE(layout);
    // The layout also types a plain e on code 8, so going by code points would type e and leave
    // the accent over. Taken as one character, the pair matches the stroke stored under the
    // composed é.
    const auto runs = layout->runs("e\u0301");  // e and a combining acute accent
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].keys, (Strokes{{usage(30), {kLeftShift, kLeftOption}}}));
}

// A simulator's layout read from the files the runtime lays out and the device's preferences.
class SimulatorLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(platform::keyboard::layOutKeyboardLayouts(root.path())); }

    // The udid names both the folder that receives the preferences and the simulator in the log,
    // so each one used gets its own folder.
    std::shared_ptr<const KeyboardLayout> read(const std::string& udid, std::string_view keyboard,
                                               std::string_view locale = "en_US") {
        const std::string data = device.path() + "/" + udid;
        EXPECT_TRUE(platform::keyboard::writeKeyboardPreferences(data, keyboard, locale));
        return layouts.readLayoutIn(udid, data, root.path());
    }

    KeyboardLayouts layouts;
    lumvane::testing::TempFolder root;
    lumvane::testing::TempFolder device;
    feeds::testing::CapturedLog log;
};

TEST_F(SimulatorLayoutTest, TheDevicesKeyboardNamesItsLayout) {
    const auto german = read("GERMAN", "de_DE@sw=QWERTZ;hw=German", "de_DE");
    EXPECT_EQ(german->strokes.at("z"), (Strokes{{usage(0x1C), {}}}));
    EXPECT_TRUE(german->strokes.contains("\u00fc"));
    // The same file for another simulator comes from the cache: the very same layout.
    EXPECT_EQ(read("GERMAN-2", "de_DE@sw=QWERTZ;hw=German", "de_DE"), german);

    const auto us = read("US", "en_US@sw=QWERTY;hw=Automatic");
    EXPECT_EQ(us->strokes.at("z"), (Strokes{{usage(0x1D), {}}}));
    // The emoji keyboards are passed over for the locale, whose mode the German layout matches.
    EXPECT_EQ(read("EMOJI", "emoji@sw=Emoji", "de_DE")->strokes.at("z"), (Strokes{{usage(0x1C), {}}}));

    const auto japanese = read("JAPANESE", "ja_JP-Kana@sw=Kana", "ja_JP");
    EXPECT_TRUE(japanese->typesThroughInputMethod);
    EXPECT_TRUE(japanese->strokes.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SimulatorLayoutTest, AModeThatTwoLayoutsMatchTakesUSElseTheFirstName) {
    // Four names over the two files, listed out of order: Swiss and U.S. type U.S. keys,
    // Bavarian and German German ones.
    const auto write = [&](std::string_view path, const std::string& entries) {
        std::ofstream(root.path() + std::string(path))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << entries
            << "</dict></plist>\n";
    };
    const auto file = [](const std::string& name, const std::string& uchr) {
        return "<key>" + name + "</key><dict><key>KeyLayoutFileName</key><string>" + uchr +
               "</string><key>KeyLayoutName</key><string>" + name + "</string></dict>";
    };
    const auto modes = [](const std::string& name, const std::string& mode) {
        return "<key>" + name + "</key><dict><key>MatchedModes</key><array><string>" + mode +
               "</string></array></dict>";
    };
    write(std::string(platform::keyboard::kLayoutsBundle) + "/USBKeyboardLayouts.plist",
          file("Swiss", "US.uchr") + file("German", "German.uchr") + file("U.S.", "US.uchr") +
              file("Bavarian", "German.uchr"));
    write(platform::keyboard::kHardwareKeyboardSupport,
          "<key>KeyboardNames</key><dict>" + modes("Swiss", "xx_AA") + modes("Bavarian", "xx_AA") +
              modes("German", "xx_BB") + modes("U.S.", "xx_BB") + "</dict>");

    // Swiss and Bavarian both match xx_AA. Swiss is listed first, but Bavarian sorts first, so z
    // is on the German 0x1C.
    EXPECT_EQ(read("BAVARIAN", "xx_AA@sw=QWERTY;hw=Automatic")->strokes.at("z"),
              (Strokes{{usage(0x1C), {}}}));
    // German and U.S. both match xx_BB. German is listed first and sorts first, yet U.S. wins,
    // which puts z on 0x1D.
    EXPECT_EQ(read("US-TOO", "xx_BB@sw=QWERTY;hw=Automatic")->strokes.at("z"), (Strokes{{usage(0x1D), {}}}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SimulatorLayoutTest, AFailureTypesWithUSKeysAndIsLoggedOncePerSimulator) {
    const std::string suffix = "): typing with US keys and pasting the rest";
    // The line is logged once per simulator for the reader's life.
    const std::string lost = "LOST", unknown = "UNKNOWN", silent = "SILENT";
    // Comparing addresses shows that the fallback is the shared US layout itself, not a copy.
    EXPECT_EQ(read(lost, "xx_XX@hw=Nowhere").get(), &KeyboardLayout::us());
    // A second failure of the same simulator, for another reason, adds no line.
    EXPECT_EQ(layouts.readLayoutIn(lost, std::nullopt, root.path()).get(), &KeyboardLayout::us());
    EXPECT_EQ(layouts.readLayoutIn(unknown, std::nullopt, root.path()).get(), &KeyboardLayout::us());
    // The device folder itself holds no preferences; those written for LOST are in a folder below
    // it.
    EXPECT_EQ(layouts.readLayoutIn(silent, device.path(), root.path()).get(), &KeyboardLayout::us());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "the keyboard of " + lost + " could not be read (its layout Nowhere has no file" + suffix,
                  "the keyboard of " + unknown + " could not be read (its folders are not known" + suffix,
                  "the keyboard of " + silent + " could not be read (it names no keyboard" + suffix}));
}

}  // namespace
}  // namespace lumvane::input
