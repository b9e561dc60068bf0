// The key translation over our built-in layouts and over hand-made and damaged 'uchr' data.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/keyboard/BuiltInLayouts.h"
#include "platform/keyboard/KeyTranslator.h"
#include "platform/keyboard/UchrWriter.h"

namespace lumvane::platform::keyboard {
namespace {

constexpr std::uint32_t kShift = kModifierShift;
constexpr std::uint32_t kOption = kModifierOption;

// One key press. The usage is a USB HID keyboard code and names a position, not a character: 0x1C
// types y on the U.S. layout and z on the German one.
struct Press {
    std::uint16_t usage;
    std::uint32_t modifiers = 0;
};

std::vector<std::uint8_t> layoutData(const std::string& name) {
    for (const auto& layout : builtInLayouts()) {
        if (layout.name == name)
            return writeUchr(layout.description);
    }
    // An unknown name gives empty data, which does not translate, so a misspelled layout shows up
    // as "!" in type().
    return {};
}

// Types `presses` from dead-key state 0 and gives the text as UTF-8, with "…" when a dead key is
// still pending at the end; "!" when a translation failed.
std::string type(const std::vector<std::uint8_t>& layout, const std::vector<Press>& presses) {
    std::u16string text;
    std::uint32_t state = 0;
    for (const Press& press : presses) {
        const auto translation = translate(layout, press.usage, press.modifiers, state);
        if (!translation)
            return "!";
        // Just the first `length` units belong to this press; a dead key adds none.
        text.append(translation->units.data(), translation->length);
        // Handing the state on is what lets two presses compose: option-e gives no text and a
        // nonzero state, and the e after it then gives é.
        state = translation->deadKeyState;
    }
    std::string utf8;
    for (const char16_t unit : text) {
        // Each UTF-16 unit is encoded by itself, so the expected texts must stay clear of
        // surrogate pairs. For é, 0xE9, the two bytes are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (unit < 0x80) {
            utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
            utf8 += static_cast<char>(0xC0 | unit >> 6);
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            // Three bytes for the rest: 0x4E00 gives 0xE4, 0xB8 and 0x80.
            utf8 += static_cast<char>(0xE0 | unit >> 12);
            utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return state != 0 ? utf8 + "…" : utf8;
}

// `typed` is compared with the result of type(), so it may hold the marker for a pending dead key.
struct GoldenCase {
    const char* name;
    const char* layout;
    std::vector<Press> presses;
    const char* typed;
};

TEST(KeyTranslator, GoldenTableOfBothLayouts) {
    // Space after a dead key gives the accent alone, while a key it does not compose with gives
    // the accent and then its own text, as in "´x". A key outside the layout is no failure: it
    // succeeds with empty text, not "!".
    const GoldenCase cases[] = {
        {"US letter", "U.S.", {{0x04}}, "a"},
        {"US shifted letter", "U.S.", {{0x04, kShift}}, "A"},
        {"US shifted digit", "U.S.", {{0x1F, kShift}}, "@"},
        {"US caps lock and command change nothing",
         "U.S.",
         {{0x05, kModifierCapsLock | kModifierCommand}},
         "b"},
        {"US punctuation", "U.S.", {{0x38}, {0x38, kShift}, {0x35, kShift}, {0x31}}, "/?~\\"},
        {"US return", "U.S.", {{0x28}}, "\r"},
        {"US option letter", "U.S.", {{0x04, kOption}, {0x04, kOption | kShift}}, "åÅ"},
        {"US option-e is a dead key", "U.S.", {{0x08, kOption}}, "…"},
        {"US option-e then e", "U.S.", {{0x08, kOption}, {0x08}}, "é"},
        {"US option-e then shift-e", "U.S.", {{0x08, kOption}, {0x08, kShift}}, "É"},
        {"US option-e then space", "U.S.", {{0x08, kOption}, {0x2C}}, "´"},
        {"US option-e then a key it does not compose", "U.S.", {{0x08, kOption}, {0x1B}}, "´x"},
        {"US option-u then y", "U.S.", {{0x18, kOption}, {0x1C}}, "ÿ"},
        {"US option-n then n", "U.S.", {{0x11, kOption}, {0x11}}, "ñ"},
        {"US option-i then o", "U.S.", {{0x0C, kOption}, {0x12}}, "ô"},
        {"US option-grave then a", "U.S.", {{0x35, kOption}, {0x04}}, "à"},
        {"US key past the table types nothing", "U.S.", {{0x7F}, {0xE1}}, ""},
        {"US space, and a no-break space with option", "U.S.", {{0x2C}, {0x2C, kOption}}, " \u00A0"},
        {"German y and z are swapped", "German", {{0x1C}, {0x1D}}, "zy"},
        {"German shifted digits", "German", {{0x1F, kShift}, {0x24, kShift}, {0x27, kShift}}, "\"/="},
        {"German umlaut keys", "German", {{0x2F}, {0x33, kShift}, {0x34}, {0x2D}}, "üÖäß"},
        {"German acute then e", "German", {{0x2E}, {0x08}}, "é"},
        {"German acute then shift-a", "German", {{0x2E}, {0x04, kShift}}, "Á"},
        {"German grave then a", "German", {{0x2E, kShift}, {0x04}}, "à"},
        {"German circumflex then o", "German", {{0x35}, {0x12}}, "ô"},
        {"German circumflex then space", "German", {{0x35}, {0x2C}}, "^"},
        {"German option-n then space", "German", {{0x11, kOption}, {0x2C}}, "~"},
        {"German option layer",
         "German",
         {{0x0F, kOption}, {0x22, kOption}, {0x24, kOption | kShift}},
         "@[\\"},
        {"German ISO key", "German", {{0x64}, {0x64, kShift}}, "<>"},
        {"German no-break space", "German", {{0x2C, kOption | kShift}}, "\u00A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(type(layoutData(c.layout), c.presses), c.typed);
    }
}

// What the host's layout reader does with a layout: every key of its 50 codes in the 4 states
// must translate, and with the dead keys found, every printable ASCII character is typeable.
TEST(KeyTranslator, EveryAsciiCharacterIsTypeableOnBothLayouts) {
    std::vector<std::uint16_t> codes;
    // 4 to 39 are 36 codes, 44 to 56 are 13, and 100 is the extra key of ISO keyboards, 50 in all.
    // The gap from 40 to 43 is return, escape, backspace and tab, which give no printable
    // character.
    for (std::uint16_t code = 4; code <= 39; ++code)
        codes.push_back(code);
    for (std::uint16_t code = 44; code <= 56; ++code)
        codes.push_back(code);
    codes.push_back(100);
    for (const auto& layout : builtInLayouts()) {
        SCOPED_TRACE(layout.name);
        const auto data = writeUchr(layout.description);
        std::set<char16_t> typed;
        std::vector<std::uint32_t> deadStates;
        // 10 is 2 and 8 together, so these are neither, either and both of two modifier bits.
        for (const std::uint32_t modifiers : {0u, 2u, 8u, 10u}) {
            for (const std::uint16_t code : codes) {
                const auto one = translate(data, code, modifiers, 0);
                ASSERT_TRUE(one) << code;
                // A longer text does not show that its characters can be typed one by one, so it
                // is not counted.
                if (one->length == 1)
                    typed.insert(one->units[0]);
                // No text but a nonzero state marks a dead key; its state is where the second pass
                // starts.
                if (one->length == 0 && one->deadKeyState != 0)
                    deadStates.push_back(one->deadKeyState);
            }
        }
        for (const std::uint32_t state : deadStates) {
            for (const std::uint16_t code : codes) {
                // A failure is skipped here, not asserted, since this pass just collects further
                // characters. It is needed for characters that sit on dead keys: German ^ comes
                // from 0x35 followed by space, 0x2C.
                const auto two = translate(data, code, 0, state);
                if (two && two->length == 1)
                    typed.insert(two->units[0]);
            }
        }
        for (char16_t c = 32; c <= 126; ++c)
            EXPECT_TRUE(typed.count(c)) << static_cast<char>(c);
    }
}

// A small layout with texts of several units and a unit that reads like an index.
KeyboardDescription sequencesLayout() {
    KeyboardDescription layout;
    layout.keysPerTable = 16;
    KeyboardDescription::Table table;
    table.modifierStates = {0};
    // In 'uchr' data the bit 0x4000 marks a key's value as the index of a state record. 0x4E00 has
    // that bit set, so it cannot stand in a key table as a plain character. The nine units of key
    // 6 are there to exceed what one translation holds.
    table.keys = {{4, u"ab"}, {5, u"\u4E00"}, {6, u"123456789"}, {7, u"e"}};
    // Key 8 types nothing itself and moves to dead state 1.
    table.deadKeys = {{8, 1}};
    layout.tables.push_back(table);
    // State 1 is the first entry here, as 0 means that no dead key is pending. The caron is what
    // comes out when the next key does not compose; with e the result is two units, the letter and
    // a combining caron.
    layout.deadStates.push_back({u'\u02C7', {{u'e', u"e\u030C"}}});
    return layout;
}

TEST(KeyTranslator, SequencesRoomAndParameters) {
    const auto data = writeUchr(sequencesLayout());
    EXPECT_EQ(type(data, {{4}}), "ab");
    EXPECT_EQ(type(data, {{5}}), "一");
    EXPECT_EQ(type(data, {{8}, {7}}), "e\xCC\x8C");
    EXPECT_EQ(type(data, {{8}, {4}}), "ˇab");
    EXPECT_EQ(type(data, {{6}}), "!");

    std::uint32_t state = 0;
    // Starts at a value no call here would give, so the 0 below proves that the failing call set
    // it.
    std::size_t written = 99;
    char16_t one[1];
    // "ab" needs two units and there is room for one: the call fails as a whole and does not hand
    // out the first half.
    EXPECT_EQ(translateKey(data, 4, KeyAction::Down, 0, 0, 0, state, one, written),
              TranslateStatus::OutputTooLong);
    EXPECT_EQ(written, 0u);
    char16_t room[8];
    state = 1;
    // Releasing a key types nothing and leaves the pending dead key alone, so state 1 survives for
    // the next call.
    EXPECT_EQ(translateKey(data, 4, KeyAction::Up, 0, 0, 0, state, room, written), TranslateStatus::Ok);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(state, 1u);
    // A repeating key translates like a press, so it uses up the pending state.
    EXPECT_EQ(translateKey(data, 4, KeyAction::AutoKey, 0, 0, 0, state, room, written), TranslateStatus::Ok);
    EXPECT_EQ(written, 3u);  // the pending caron, then "ab"
    EXPECT_EQ(translateKey(data, 4, KeyAction::Display, 0, 0, 0, state, room, written),
              TranslateStatus::BadParameter);
    // Down with 0 in place of the 1 passed the parameter check above, so it is the 1 that is
    // refused.
    EXPECT_EQ(translateKey(data, 4, KeyAction::Down, 0, 0, 1, state, room, written),
              TranslateStatus::BadParameter);
}

// Writes the low byte first. The caller must leave four bytes from `at` on, as nothing here grows
// the data.
void put32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the bytes because `at` need not be aligned. The value comes out in the machine's own byte
// order, so it matches put32 on little-endian machines.
std::uint32_t get32(const std::vector<std::uint8_t>& data, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + at, 4);
    return value;
}

// Type-entry fields: 20 modifier table, 24 key tables, 28 state records, 32 terminators, 36
// sequences.
TEST(KeyTranslator, DamagedDataGivesANonZeroStatus) {
    const auto good = writeUchr(sequencesLayout());
    // The key and the starting state steer the translation into the damaged part: key 4 needs the
    // sequences, key 7 the state records, and key 4 with state 1 the terminators. A new case needs
    // a pair that reaches its damage, or the translation may succeed.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::uint16_t key;
        std::uint32_t state;
    };
    // Nested get32 calls follow the offsets inside the data. The unknown-format case reads where
    // the state records start from 28, takes the first record's offset 4 bytes further on, and
    // changes byte 6 of that record. In the second case, 39 bytes cut the last field, which starts
    // at 36, one byte short.
    const Case cases[] = {
        {"empty", [](auto& d) { d.clear(); }, 4, 0},
        {"header without its type entry", [](auto& d) { d.resize(39); }, 4, 0},
        {"wrong header format", [](auto& d) { d[0] ^= 1; }, 4, 0},
        {"no keyboard type", [](auto& d) { put32(d, 8, 0); }, 4, 0},
        {"huge keyboard-type count", [](auto& d) { put32(d, 8, 0xFFFFFFFF); }, 4, 0},
        {"modifier table past the end", [](auto& d) { put32(d, 20, static_cast<std::uint32_t>(d.size())); },
         4, 0},
        {"key tables past the end", [](auto& d) { put32(d, 24, 0xFFFFFFF0); }, 4, 0},
        {"key table past the end",
         [](auto& d) { put32(d, get32(d, 24) + 8, static_cast<std::uint32_t>(d.size()) - 1); }, 4, 0},
        {"modifier state names a missing table", [](auto& d) { d[get32(d, 20) + 8] = 7; }, 4, 0},
        {"state records missing", [](auto& d) { put32(d, 28, 0); }, 7, 0},
        {"state record past the end", [](auto& d) { put32(d, get32(d, 28) + 4, 0x7FFFFFFF); }, 7, 0},
        {"state entry of an unknown format", [](auto& d) { d[get32(d, get32(d, 28) + 4) + 6] = 9; }, 7, 1},
        {"terminators of another format", [](auto& d) { d[get32(d, 32)] ^= 1; }, 4, 1},
        {"sequences missing", [](auto& d) { put32(d, 36, 0); }, 4, 0},
        {"sequence running backwards", [](auto& d) { d[get32(d, 36) + 6] = 0xFF; }, 4, 0},
        {"truncated in the sequences", [](auto& d) { d.resize(d.size() - 8); }, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage goes into a fresh copy, so no case sees that of another.
        auto data = good;
        c.damage(data);
        std::uint32_t state = c.state;
        std::size_t written = 0;
        char16_t out[kMaxTranslatedUnits];
        // Any failure will do; which one is reported is not fixed here.
        EXPECT_NE(translateKey(data, c.key, KeyAction::Down, 0, 0, 0, state, out, written),
                  TranslateStatus::Ok);
        // A failed translation must leave the dead-key state as it was, so a pending accent is not
        // lost.
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(written, 0u);
    }
}

}  // namespace
}  // namespace lumvane::platform::keyboard
