/*
 * Works out which key strokes type a text and which parts have to be pasted. parse builds a table
 * from character to strokes by translating each listed key under each modifier state, first alone
 * and then after every dead key it met; runs looks up the characters of a text in that table. Both
 * sides form their keys with tableKey, and must keep doing so or composed characters would stop
 * matching. The US layout needs no layout data: it is filled from keyForUSCharacter and lasts as
 * long as the program.
 */
#include "input/KeyboardLayout.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/keyboard/KeyTranslator.h"

namespace lumvane::input {
namespace {

namespace kb = platform::keyboard;

// The fixed header of a 'uchr' resource with one keyboard-type entry.
constexpr std::size_t kMinimumLayoutBytes = 40;

constexpr HIDKey key(std::uint16_t usage) {
    return HIDKey{7, usage};
}

// Gives null when ICU cannot create the iterator; characters then falls back to code points.
std::unique_ptr<icu::BreakIterator> characterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(breaks) : nullptr;
}

// The characters (extended grapheme clusters) of `text`, in order.
std::vector<icu::UnicodeString> characters(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> pieces;
    const auto breaks = characterBreaks();
    // Without an iterator the text is split by code point. Surrogate pairs stay whole, but a
    // letter and its combining accent become two pieces.
    if (!breaks) {
        for (std::int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1))
            pieces.push_back(text.tempSubStringBetween(at, text.moveIndex32(at, 1)));
        return pieces;
    }
    breaks->setText(text);
    std::int32_t start = breaks->first();
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next())
        pieces.push_back(text.tempSubStringBetween(start, end));
    return pieces;
}

// The canonical composed form, as the table's key.
std::string tableKey(const icu::UnicodeString& character) {
    // An "e" followed by U+0301 and the single U+00E9 give the same key, so either spelling finds
    // the same strokes. If normalization fails, the character's own UTF-8 form is used.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string key;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString composed = nfc->normalize(character, status);
        if (U_SUCCESS(status)) {
            composed.toUTF8String(key);
            return key;
        }
    }
    character.toUTF8String(key);
    return key;
}

// Looks at every code point of the character, so a cluster with a control anywhere in it counts.
bool hasControl(const icu::UnicodeString& character) {
    for (std::int32_t at = 0; at < character.length(); at = character.moveIndex32(at, 1))
        if (u_charType(character.char32At(at)) == U_CONTROL_CHAR)
            return true;
    return false;
}

bool isLineBreak(UChar32 scalar) {
    switch (scalar) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// The units of one translation as a character when they are exactly one that is not a control.
std::optional<std::string> singleCharacter(const char16_t* units, std::size_t length) {
    const icu::UnicodeString text(units, static_cast<std::int32_t>(length));
    const auto pieces = characters(text);
    // A dead key pressed alone produces no units and therefore no pieces, so it ends here too. The
    // size test must come first, as front() needs an element.
    if (pieces.size() != 1 || hasControl(pieces.front()))
        return std::nullopt;
    return tableKey(pieces.front());
}

// `deadKeyState` goes in as the state left by an earlier key and comes out as the state after this
// one.
struct RawTranslation {
    std::array<char16_t, kb::kMaxTranslatedUnits> units{};
    std::size_t length = 0;
    std::uint32_t deadKeyState = 0;
};

// One key press against the layout data. Data shorter than the fixed header is refused before the
// translator reads it, and a status other than Ok gives nothing.
std::optional<RawTranslation> translateRaw(std::uint16_t keyCode, std::uint32_t modifierState,
                                           std::uint32_t deadKeyState, std::span<const std::uint8_t> data) {
    if (data.size() < kMinimumLayoutBytes)
        return std::nullopt;
    RawTranslation raw;
    raw.deadKeyState = deadKeyState;
    const auto status = kb::translateKey(data, keyCode, kb::KeyAction::Down, modifierState, 0, 0,
                                         raw.deadKeyState, raw.units, raw.length);
    if (status != kb::TranslateStatus::Ok)
        return std::nullopt;
    return raw;
}

KeyStroke strokeOf(std::uint16_t code, const KeyboardLayout::ModifierState& state) {
    return KeyStroke{key(code), state.modifiers};
}

}  // namespace

const KeyStroke KeyStroke::returnKey{HIDKey{7, 0x28}, {}};

// Lists the keys that can produce characters: 4 to 39 (36 keys), 44 to 56 (13) and 100, which
// makes 50. The gap from 40 to 43 leaves out Enter, Escape, Backspace and Tab. A change to the
// ranges must keep the array size in step.
const std::array<std::uint16_t, 50>& KeyboardLayout::keyCodes() {
    static const auto codes = [] {
        std::array<std::uint16_t, 50> list{};
        std::size_t at = 0;
        for (std::uint16_t code = 4; code <= 39; ++code)
            list[at++] = code;
        for (std::uint16_t code = 44; code <= 56; ++code)
            list[at++] = code;
        list[at] = 100;
        return list;
    }();
    return codes;
}

// The order is a preference. parse keeps the first strokes found for a character, so one reachable
// both plainly and with Option is typed plainly.
const std::array<KeyboardLayout::ModifierState, 4>& KeyboardLayout::modifierStates() {
    static const std::array<ModifierState, 4> states{{
        {0, {}},
        {kb::kModifierShift, {kLeftShift}},
        {kb::kModifierOption, {kLeftOption}},
        {kb::kModifierShift | kb::kModifierOption, {kLeftShift, kLeftOption}},
    }};
    return states;
}

bool KeyboardLayout::isControl(std::string_view character) {
    return hasControl(icu::UnicodeString::fromUTF8(
        icu::StringPiece(character.data(), static_cast<std::int32_t>(character.size()))));
}

std::vector<TypingRun> KeyboardLayout::runs(std::string_view text) const {
    std::vector<TypingRun> list;
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    for (const icu::UnicodeString& character : characters(unicode)) {
        const std::vector<KeyStroke>* found = nullptr;
        static const std::vector<KeyStroke> returnStroke{KeyStroke::returnKey};
        // Comes before the table lookup, so a line break is typed with Return even when everything
        // else is pasted. CR LF is one grapheme cluster and is judged by its first code point,
        // giving one Return instead of two.
        if (isLineBreak(character.char32At(0))) {
            found = &returnStroke;
        } else if (!typesThroughInputMethod && !strokes.empty()) {
            const auto entry = strokes.find(tableKey(character));
            if (entry != strokes.end())
                found = &entry->second;
        }
        // Neighbours of the same kind share a run. With the US layout "abéc" gives three: keys for
        // "ab", a paste of "é" and keys for "c".
        if (found) {
            if (list.empty() || list.back().kind != TypingRun::Kind::keys)
                list.push_back(TypingRun{TypingRun::Kind::keys, {}, {}});
            list.back().keys.insert(list.back().keys.end(), found->begin(), found->end());
        } else {
            if (list.empty() || list.back().kind != TypingRun::Kind::paste)
                list.push_back(TypingRun{TypingRun::Kind::paste, {}, {}});
            // Pastes the character as it was written, not its composed form.
            character.toUTF8String(list.back().paste);
        }
    }
    return list;
}

std::optional<KeyboardLayout::Translation> KeyboardLayout::translateKey(std::uint16_t keyCode,
                                                                        std::uint32_t modifierState,
                                                                        std::uint32_t deadKeyState,
                                                                        std::span<const std::uint8_t> data) {
    const auto raw = translateRaw(keyCode, modifierState, deadKeyState, data);
    if (!raw)
        return std::nullopt;
    if (auto character = singleCharacter(raw->units.data(), raw->length))
        return Translation{std::move(character), 0};
    // Reports a dead key only if the press produced no units. A key that yields several characters
    // or a control gives neither a character nor a state, so parse passes over it.
    return Translation{std::nullopt, raw->length == 0 ? raw->deadKeyState : 0};
}

std::optional<KeyboardLayout> KeyboardLayout::parse(std::span<const std::uint8_t> data,
                                                    bool typesThroughInputMethod) {
    KeyboardLayout layout;
    layout.typesThroughInputMethod = typesThroughInputMethod;
    struct DeadKey {
        KeyStroke stroke;
        std::uint32_t state = 0;
    };
    std::vector<DeadKey> deadKeys;
    for (const ModifierState& state : modifierStates()) {
        for (const std::uint16_t code : keyCodes()) {
            // In this first pass a single failed translation rejects the whole layout, since it
            // means the data cannot be relied on.
            const auto translation = translateKey(code, state.state, 0, data);
            if (!translation)
                return std::nullopt;
            if (translation->deadKeyState != 0)
                deadKeys.push_back(DeadKey{strokeOf(code, state), translation->deadKeyState});
            else if (translation->character)
                layout.strokes.try_emplace(*translation->character,
                                           std::vector<KeyStroke>{strokeOf(code, state)});
        }
    }
    // Runs after all direct keys are in the table, so a character with a key of its own is not
    // replaced by a two-stroke sequence. A dead acute followed by E adds "é" with both strokes in
    // order.
    for (const DeadKey& dead : deadKeys) {
        for (const ModifierState& state : modifierStates()) {
            for (const std::uint16_t code : keyCodes()) {
                const auto raw = translateRaw(code, state.state, dead.state, data);
                // Unlike in the first pass, a failure here costs just this combination; the direct
                // characters are still usable.
                if (!raw)
                    continue;
                if (auto character = singleCharacter(raw->units.data(), raw->length))
                    layout.strokes.try_emplace(*character,
                                               std::vector<KeyStroke>{dead.stroke, strokeOf(code, state)});
            }
        }
    }
    // A layout without characters is reported as no layout, so the caller can tell it from a
    // usable one.
    if (layout.strokes.empty())
        return std::nullopt;
    return layout;
}

const KeyboardLayout& KeyboardLayout::us() {
    static const KeyboardLayout layout = [] {
        KeyboardLayout made;
        // Covers printable ASCII. 'A' becomes the key of "KeyA" with left shift, 'a' the same key
        // without modifiers. Line breaks are missing here because runs handles them itself.
        for (char32_t scalar = 32; scalar <= 126; ++scalar) {
            const auto stroke = keyForUSCharacter(scalar);
            if (!stroke)
                continue;
            std::vector<HIDKey> modifiers;
            if (stroke->shift)
                modifiers.push_back(kLeftShift);
            made.strokes.emplace(std::string(1, static_cast<char>(scalar)),
                                 std::vector<KeyStroke>{KeyStroke{stroke->key, std::move(modifiers)}});
        }
        return made;
    }();
    return layout;
}

std::shared_ptr<const KeyboardLayout> KeyboardLayout::sharedUS() {
    // The deleter does nothing because the layout is a static object that the pointer does not
    // own; a normal delete would destroy it wrongly.
    static const std::shared_ptr<const KeyboardLayout> shared(&us(), [](const KeyboardLayout*) {});
    return shared;
}

}  // namespace lumvane::input
