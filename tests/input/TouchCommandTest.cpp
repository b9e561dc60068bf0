/*
 * Checks how touch commands are read from JSON, limited to their ranges, converted from points to
 * fractions and summarised, and how key codes and US characters become HID key strokes. Most tests
 * walk a table of inputs and expected results, printing the input when a row fails. Commands are
 * plain values: a test sets the optional fields it needs, calls the method under test and then
 * reads those fields back. An unset field matters throughout, since it must stay distinguishable
 * from zero.
 */
#include <gtest/gtest.h>

#include "input/HIDKeys.h"
#include "input/TouchCommand.h"

namespace lumvane::input {
namespace {

using Kind = TouchCommand::Kind;

TEST(TouchCommandTest, DecodesOnlyWellTypedCommands) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Unknown fields are ignored and a null optional field counts as absent, but `type` must be a
    // known word. Types are strict: `id` refuses 1.0 although its value is whole, and refuses 2^64
    // - 1, which lies beyond the signed 64-bit range. Numbers in quotes, a number for a flag and
    // an array at the top level fail the whole command.
    const Case cases[] = {
        {R"({"type":"tap"})", true},
        {R"({"type":"memoryWarning","unknown":[1,2]})", true},
        {R"({"type":"tap","across":null,"id":null})", true},
        {R"({"type":"tap","id":7,"finger":2,"across":0,"down":1})", true},
        {R"({"type":"swipe"})", false},
        {R"({"across":0.5})", false},
        {R"({"type":null})", false},
        {R"({"type":"tap","id":1.5})", false},
        {R"({"type":"tap","id":1.0})", false},
        {R"({"type":"tap","id":18446744073709551615})", false},
        {R"({"type":"tap","across":"0.5"})", false},
        {R"({"type":"key","shift":1})", false},
        {R"({"type":"typeText","text":5})", false},
        {R"(["tap"])", false},
        {"not json", false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(TouchCommand::decode(each.json).has_value(), each.decodes) << each.json;

    const auto full = TouchCommand::decode(
        R"({"type":"scroll","id":7,"across":0.25,"down":0.5,"deltaDown":-0.1,"inPoints":false,"ref":"e3"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->type, Kind::scroll);
    EXPECT_EQ(full->id, 7);
    EXPECT_EQ(full->across, 0.25);
    EXPECT_EQ(full->deltaDown, -0.1);
    EXPECT_EQ(full->inPoints, false);
    EXPECT_EQ(full->ref, "e3");
    EXPECT_FALSE(full->finger);
    // A null decodes to an empty field, not to 0, which would be a real position at the edge.
    EXPECT_FALSE(TouchCommand::decode(R"({"type":"tap","across":null})")->across);
}

TEST(TouchCommandTest, KindsAndOutcomesRoundTrip) {
    // Going from word to value and back catches a word changed in only one of the two directions.
    for (const char* raw : {"tap", "press", "dragStart", "dragMove", "dragEnd", "typeText", "key", "scroll",
                            "home", "rotateLeft", "rotateRight", "lock", "unlock", "memoryWarning"})
        EXPECT_EQ(rawValue(*kindFromRaw(raw)), raw);
    // Words are matched with their case.
    EXPECT_FALSE(kindFromRaw("Tap"));
    for (const char* raw : {"done", "noScreen", "noPosition", "released", "unknownKey", "noFocusedField",
                            "noPasteItem", "unavailable", "noInput", "sessionEnded"})
        EXPECT_EQ(rawValue(*outcomeFromRaw(raw)), raw);
    // Success carries no message, so a caller has to check before it reads the text.
    EXPECT_FALSE(message(InputOutcome::done));
    EXPECT_EQ(message(InputOutcome::released)->text(core::Language::english),
              "The finger was lifted by another page.");
    EXPECT_EQ(message(InputOutcome::sessionEnded)->text(core::Language::english),
              "The session ended in the meantime. Open the link again.");
}

// Positions are held to 0...1, deltas to -1...1 and the duration to at most 5; values already
// inside, such as 0.4, stay as they are.
TEST(TouchCommandTest, ClampsEveryPresentField) {
    TouchCommand command;
    command.across = 1.7;
    command.down = -0.2;
    command.toAcross = 0.4;
    command.toDown = 1.0;
    command.duration = 9;
    command.deltaAcross = -3;
    command.deltaDown = 0.5;
    command.clamp();
    EXPECT_EQ(command.across, 1.0);
    EXPECT_EQ(command.down, 0.0);
    EXPECT_EQ(command.toAcross, 0.4);
    EXPECT_EQ(command.toDown, 1.0);
    EXPECT_EQ(command.duration, 5.0);
    EXPECT_EQ(command.deltaAcross, -1.0);
    EXPECT_EQ(command.deltaDown, 0.5);

    // Clamping must not fill in absent fields: an untouched command still equals a new one.
    TouchCommand unset;
    unset.clamp();
    EXPECT_EQ(unset, TouchCommand{});
}

TEST(TouchCommandTest, CutsTextsByUserPerceivedCharacters) {
    // These 18 bytes count as one character. The text is thus 1 + 599 = 600 characters long and is
    // cut to 500, the family and 499 letters. A limit counted in bytes or code points would keep
    // fewer letters.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    TouchCommand command;
    command.text = family + std::string(599, 'a');
    command.code = std::string(40, 'K');
    command.clamp();
    EXPECT_EQ(*command.text, family + std::string(499, 'a'));
    EXPECT_EQ(*command.code, std::string(32, 'K'));

    command.text = "short";
    command.clamp();
    EXPECT_EQ(*command.text, "short");
}

TEST(TouchCommandTest, ScalesPointsAndReportsTheScrollReallyTravelled) {
    // The scroll starts at 100 of 390 points and has room for its full 50, so 50 is reported, in
    // points. The absent `deltaDown` counts as 0. With the last argument false, a scroll in points
    // gets no result, while the scrolls in fractions below still do.
    TouchCommand inPoints;
    inPoints.type = Kind::scroll;
    inPoints.inPoints = true;
    inPoints.across = 100;
    inPoints.down = 422;
    inPoints.deltaAcross = 50;
    const auto applied = inPoints.appliedScroll(390, 844, true);
    ASSERT_TRUE(applied);
    EXPECT_NEAR(applied->first, 50, 1e-9);
    EXPECT_NEAR(applied->second, 0, 1e-9);
    EXPECT_FALSE(inPoints.appliedScroll(390, 844, false));

    // Across values are divided by the width and down values by the height: 100 / 390 = 0.2564, 50
    // / 390 = 0.1282, 422 / 844 = 0.5. The `inPoints` mark is dropped with the conversion, and the
    // absent delta stays absent.
    inPoints.scalePoints(390, 844);
    EXPECT_NEAR(*inPoints.across, 0.2564, 1e-4);
    EXPECT_NEAR(*inPoints.deltaAcross, 0.1282, 1e-4);
    EXPECT_NEAR(*inPoints.down, 0.5, 1e-9);
    EXPECT_FALSE(inPoints.inPoints);
    EXPECT_FALSE(inPoints.deltaDown);

    struct Case {
        double across, deltaAcross, expected;
    };
    // The expected numbers fit a finger that moves against the delta and stops 0.01 before the
    // edge. From 0.2 a delta of 0.5 leaves only 0.2 - 0.01 = 0.19; from 0.5 a delta of 0.3 fits
    // whole; from 0.5 a delta of -0.8 ends at 0.99, which gives -0.49.
    for (const Case each : {Case{0.2, 0.5, 0.19}, Case{0.5, 0.3, 0.3}, Case{0.5, -0.8, -0.49}}) {
        TouchCommand fractions;
        fractions.type = Kind::scroll;
        fractions.across = each.across;
        fractions.down = 0.5;
        fractions.deltaAcross = each.deltaAcross;
        EXPECT_NEAR(fractions.appliedScroll(0, 0, false)->first, each.expected, 1e-9) << each.deltaAcross;
    }

    // A scroll needs both coordinates, and a command that is not a scroll has no travel to report
    // even with a full position.
    TouchCommand noPosition;
    noPosition.type = Kind::scroll;
    noPosition.down = 0.5;
    EXPECT_FALSE(noPosition.appliedScroll(1, 1, true));
    TouchCommand tap;
    tap.across = tap.down = 0.5;
    EXPECT_FALSE(tap.appliedScroll(1, 1, true));
}

TEST(TouchCommandTest, SummaryNamesKindAndPosition) {
    TouchCommand drag;
    drag.type = Kind::dragStart;
    drag.across = 0.333;
    drag.down = 0.5;
    EXPECT_EQ(drag.summary(), "dragStart at 0.33, 0.50");
    // One coordinate alone is no position, so the summary is just the kind.
    TouchCommand key;
    key.type = Kind::key;
    key.across = 0.5;
    EXPECT_EQ(key.summary(), "key");
}

TEST(HIDKeysTest, CodeNames) {
    struct Case {
        const char* code;
        std::optional<std::uint32_t> usage;
    };
    // Letters count up from 0x04, so Q, the 17th, is 0x04 + 16 = 0x14. Digits start with 1 at 0x1E
    // and end with 0 at 0x27, after 9. The whole name has to match: a lower-case letter, a second
    // letter or a second digit gives no key.
    const Case cases[] = {
        {"KeyQ", 0x14},
        {"KeyA", 0x04},
        {"KeyZ", 0x1D},
        {"Keyq", std::nullopt},
        {"KeyAB", std::nullopt},
        {"Key", std::nullopt},
        {"Digit0", 0x27},
        {"Digit1", 0x1E},
        {"Digit5", 0x22},
        {"Digit9", 0x26},
        {"Digit10", std::nullopt},
        {"NumpadEnter", 0x58},
        {"Numpad5", std::nullopt},
        {"Enter", 0x28},
        {"IntlBackslash", 0x64},
        {"ArrowUp", 0x52},
        {"F1", std::nullopt},
        {"ShiftLeft", std::nullopt},
    };
    for (const auto& each : cases) {
        const auto key = keyForCode(each.code);
        EXPECT_EQ(key.has_value(), each.usage.has_value()) << each.code;
        // A missing key has already failed the check above; this condition only keeps an empty
        // optional from being dereferenced.
        if (key && each.usage) {
            EXPECT_EQ(*key, (HIDKey{7, *each.usage})) << each.code;
        }
    }
}

TEST(HIDKeysTest, USCharacters) {
    struct Case {
        char32_t character;
        std::optional<USKeyStroke> stroke;
    };
    // Characters that share a key differ only in shift: `?` and `/` are both 0x38, and `)` is the
    // key of 0 with shift. A newline becomes Enter, whereas a tab, a carriage return and an
    // accented letter have no stroke.
    const Case cases[] = {
        {U'A', USKeyStroke{{7, 0x04}, true}},
        {U'a', USKeyStroke{{7, 0x04}, false}},
        {U'?', USKeyStroke{{7, 0x38}, true}},
        {U'/', USKeyStroke{{7, 0x38}, false}},
        {U'"', USKeyStroke{{7, 0x34}, true}},
        {U')', USKeyStroke{{7, 0x27}, true}},
        {U'7', USKeyStroke{{7, 0x24}, false}},
        {U' ', USKeyStroke{{7, 0x2C}, false}},
        {U'\n', USKeyStroke{{7, 0x28}, false}},
        {U'\t', std::nullopt},
        {U'\r', std::nullopt},
        {U'\u00E9', std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_EQ(keyForUSCharacter(each.character), each.stroke)
            << static_cast<std::uint32_t>(each.character);
}

}  // namespace
}  // namespace lumvane::input
