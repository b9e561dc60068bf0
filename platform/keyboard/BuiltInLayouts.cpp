/*
 * Builds the descriptions of the hardware keyboard layouts from short character tables indexed by
 * HID usage. `us` and `german` each fill four key maps (plain, Shift, Option, Shift with Option)
 * through the add helpers, then move them into `makeLayout`, which adds the shared keys and ties
 * each map to its modifier states. Dead keys are kept apart from text, in maps from usage to a
 * number that counts into the list from `deadStates`. `builtInLayouts` builds the list once and
 * hands out the same one from then on.
 */
#include "platform/keyboard/BuiltInLayouts.h"

#include <cstdint>

namespace lumvane::platform::keyboard {
namespace {

using Keys = std::map<std::uint16_t, std::u16string>;

// The states that select each of the four tables: caps lock (4), command (1) and control (16)
// change nothing here.
std::vector<std::uint8_t> statesWith(bool shift, bool option) {
    std::vector<std::uint8_t> states;
    for (std::uint8_t state = 0; state < 32; ++state) {
        // Only bits 2 (shift) and 8 (option) decide; the other three bits run free, so each call
        // yields eight states. With shift off and option on these are 8, 9, 12, 13, 24, 25, 28 and
        // 29.
        if (((state & 2) != 0) == shift && ((state & 8) != 0) == option)
            states.push_back(state);
    }
    return states;
}

// Keys every layout shares: Return, Escape, Backspace, Tab, the space bar (`space` is what it types
// in the table) and Enter.
void addCommonKeys(Keys& keys, std::u16string_view space) {
    keys[0x28] = u"\r";
    keys[0x29] = u"\x1B";
    keys[0x2A] = u"\b";
    keys[0x2B] = u"\t";
    keys[0x2C] = space;
    keys[0x58] = u"\x03";
}

// Letters a–z at usages 0x04–0x1D, with `swap` exchanged pairs of letters (German y/z).
void addLetters(Keys& plain, Keys& shifted, std::u16string_view order) {
    // `order` must hold 26 lower-case letters, since it is indexed without a length check.
    for (std::uint16_t i = 0; i < 26; ++i) {
        const char16_t letter = order[i];
        plain[static_cast<std::uint16_t>(0x04 + i)] = std::u16string(1, letter);
        // The upper-case form comes from the distance to `a`, which holds for a–z only; umlauts
        // and other letters need `addPairs` with both forms spelled out.
        shifted[static_cast<std::uint16_t>(0x04 + i)] =
            std::u16string(1, static_cast<char16_t>(letter - u'a' + u'A'));
    }
}

// The digit row 1–9 and 0 at usages 0x1E–0x27; `withShift` is what each key types with Shift.
void addDigits(Keys& plain, Keys& shifted, std::u16string_view withShift) {
    constexpr std::u16string_view kDigits = u"1234567890";
    for (std::uint16_t i = 0; i < kDigits.size(); ++i) {
        // The 0 comes last, as on the keyboard: i = 1 gives usage 0x1F the text 2, and i = 9 gives
        // 0x27 the text 0. `withShift` needs ten characters in that same order.
        plain[static_cast<std::uint16_t>(0x1E + i)] = std::u16string(1, kDigits[i]);
        shifted[static_cast<std::uint16_t>(0x1E + i)] = std::u16string(1, withShift[i]);
    }
}

// A dead-key state whose accent composes with the listed letters (lower and upper case pairs).
KeyboardDescription::DeadState accent(char16_t alone, std::u16string_view bases,
                                      std::u16string_view composed) {
    KeyboardDescription::DeadState state;
    state.terminator = alone;
    // The two strings pair up by position, so `composed` must be as long as `bases`: in the acute
    // state, the second base `e` gives `é`.
    for (std::size_t i = 0; i < bases.size(); ++i)
        state.compositions[bases[i]] = std::u16string(1, composed[i]);
    // Space after the accent is a composition of its own, which yields the bare accent without a
    // space behind it.
    state.compositions[u' '] = std::u16string(1, alone);
    return state;
}

// Dead-key states shared by both layouts, numbered from 1 in this order.
enum DeadState : std::uint16_t { Acute = 1, Grave, Circumflex, Diaeresis, Tilde };

// The order of this list must follow the `DeadState` enum: number n refers to the entry at index n
// - 1. Only the circumflex and tilde differ between layouts in what they type alone.
std::vector<KeyboardDescription::DeadState> deadStates(char16_t circumflexAlone, char16_t tildeAlone) {
    return {
        accent(u'\u00B4', u"aeiouAEIOU", u"áéíóúÁÉÍÓÚ"),
        accent(u'`', u"aeiouAEIOU", u"àèìòùÀÈÌÒÙ"),
        accent(circumflexAlone, u"aeiouAEIOU", u"âêîôûÂÊÎÔÛ"),
        accent(u'\u00A8', u"aeiouyAEIOU", u"äëïöüÿÄËÏÖÜ"),
        accent(tildeAlone, u"anoANO", u"ãñõÃÑÕ"),
    };
}

KeyboardDescription makeLayout(Keys plain, Keys shifted, Keys option, Keys shiftOption,
                               std::map<std::uint16_t, std::uint16_t> plainDead,
                               std::map<std::uint16_t, std::uint16_t> shiftedDead,
                               std::map<std::uint16_t, std::uint16_t> optionDead,
                               std::vector<KeyboardDescription::DeadState> states) {
    // The shared keys go in while the maps are still local, before they are moved into the layout,
    // and replace any entry a layout made for the same usage.
    for (Keys* table : {&plain, &shifted})
        addCommonKeys(*table, u" ");
    // With Option, the space bar types a no-break space.
    for (Keys* table : {&option, &shiftOption})
        addCommonKeys(*table, u"\u00A0");
    KeyboardDescription layout;
    // The four combinations of shift and option split the 32 states among them with no overlap.
    // The table for both together gets no dead keys.
    layout.tables = {
        {statesWith(false, false), std::move(plain), std::move(plainDead)},
        {statesWith(true, false), std::move(shifted), std::move(shiftedDead)},
        {statesWith(false, true), std::move(option), std::move(optionDead)},
        {statesWith(true, true), std::move(shiftOption), {}},
    };
    layout.deadStates = std::move(states);
    return layout;
}

// Punctuation by usage: unshifted and shifted text.
void addPairs(Keys& plain, Keys& shifted,
              std::initializer_list<std::tuple<std::uint16_t, char16_t, char16_t>> pairs) {
    // A usage that is already in a map is overwritten, so a later call wins over an earlier one.
    for (const auto& [usage, unshifted, withShift] : pairs) {
        plain[usage] = std::u16string(1, unshifted);
        shifted[usage] = std::u16string(1, withShift);
    }
}

BuiltInLayout us() {
    Keys plain, shifted, option, shiftOption;
    addLetters(plain, shifted, u"abcdefghijklmnopqrstuvwxyz");
    addDigits(plain, shifted, u"!@#$%^&*()");
    // Usages 0x31, 0x32 and 0x64 all type the backslash and bar, so those characters are there
    // whichever of these keys a keyboard has.
    addPairs(plain, shifted,
             {{0x2D, u'-', u'_'},
              {0x2E, u'=', u'+'},
              {0x2F, u'[', u'{'},
              {0x30, u']', u'}'},
              {0x31, u'\\', u'|'},
              {0x32, u'\\', u'|'},
              {0x33, u';', u':'},
              {0x34, u'\'', u'"'},
              {0x35, u'`', u'~'},
              {0x36, u',', u'<'},
              {0x37, u'.', u'>'},
              {0x38, u'/', u'?'},
              {0x64, u'\\', u'|'}});
    // Letters and digits that are not listed here have no text with Option. The five dead keys
    // passed below are left out of this list for the same reason: they start a state and type
    // nothing themselves.
    addPairs(option, shiftOption,
             {{0x04, u'å', u'Å'},
              {0x06, u'ç', u'Ç'},
              {0x12, u'ø', u'Ø'},
              {0x16, u'ß', u'Í'},
              {0x13, u'π', u'∏'},
              {0x0A, u'©', u'˝'},
              {0x15, u'®', u'‰'},
              {0x1F, u'™', u'€'},
              {0x20, u'£', u'‹'},
              {0x21, u'¢', u'›'},
              {0x25, u'•', u'°'},
              {0x2D, u'–', u'—'}});
    // The two empty maps are the plain and shifted dead keys; this layout has dead keys with
    // Option only.
    auto layout =
        makeLayout(std::move(plain), std::move(shifted), std::move(option), std::move(shiftOption), {}, {},
                   {{0x08, Acute}, {0x35, Grave}, {0x0C, Circumflex}, {0x18, Diaeresis}, {0x11, Tilde}},
                   deadStates(u'ˆ', u'˜'));
    return {"U.S.", "US.uchr", {"en_US", "en_CA", "en_AU", "nl_NL", "zh_Hant-HK"}, std::move(layout)};
}

BuiltInLayout german() {
    Keys plain, shifted, option, shiftOption;
    // The last two letters trade places: index 24 (usage 0x1C) types z and index 25 (usage 0x1D)
    // types y.
    addLetters(plain, shifted, u"abcdefghijklmnopqrstuvwxzy");
    addDigits(plain, shifted, u"!\"§$%&/()=");
    // Usages 0x2E and 0x35 are missing here because they are dead keys in the plain table.
    addPairs(plain, shifted,
             {{0x2D, u'ß', u'?'},
              {0x2F, u'ü', u'Ü'},
              {0x30, u'+', u'*'},
              {0x31, u'#', u'\''},
              {0x32, u'#', u'\''},
              {0x33, u'ö', u'Ö'},
              {0x34, u'ä', u'Ä'},
              {0x36, u',', u';'},
              {0x37, u'.', u':'},
              {0x38, u'-', u'_'},
              {0x64, u'<', u'>'}});
    // This key is dead only without Shift, so its shifted text is set alone instead of through
    // `addPairs`, which would also give it plain text.
    shifted[0x35] = u"°";
    addPairs(option, shiftOption,
             {{0x0F, u'@', u'ﬂ'},
              {0x22, u'[', u']'},
              {0x23, u']', u'{'},
              {0x25, u'{', u'}'},
              {0x26, u'}', u'·'},
              {0x24, u'|', u'\\'},
              {0x08, u'€', u'‰'}});
    // Usage 0x2E is acute in the plain map and grave in the shifted one, so one key serves two
    // accents.
    auto layout = makeLayout(std::move(plain), std::move(shifted), std::move(option), std::move(shiftOption),
                             {{0x2E, Acute}, {0x35, Circumflex}}, {{0x2E, Grave}}, {{0x11, Tilde}},
                             deadStates(u'^', u'~'));
    return {"German", "German.uchr", {"de_DE", "de_AT", "de_CH", "de_LU"}, std::move(layout)};
}

}  // namespace

const std::vector<BuiltInLayout>& builtInLayouts() {
    // Built on the first call and kept until the program ends; the language makes concurrent first
    // calls wait for one another, and the reference stays valid.
    static const std::vector<BuiltInLayout> layouts = {us(), german()};
    return layouts;
}

}  // namespace lumvane::platform::keyboard
