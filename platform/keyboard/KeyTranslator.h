#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lumvane::platform::keyboard {

// Key translation over keyboard-layout data in the published 'uchr' format: the device's keys and
// the host's layout reader both turn a key, its modifiers and a dead-key state into text with it.
// Our layout files index the key tables by HID usage (page 7), not by a Mac virtual key code.
// Pure functions over borrowed bytes; every read is bounds-checked, so any data is safe to pass.
// Thread-safe.

// Status of a translation. Any non-zero status means nothing was written and the dead-key state
// is unchanged.
enum class TranslateStatus : int {
    Ok = 0,              // translated (possibly to no text at all)
    BadLayout = -1,      // the data is not a usable 'uchr' layout
    BadParameter = -2,   // an action, option or output room the translation does not take
    OutputTooLong = -3,  // the key types more units than the room given
};

// What the key does, as the translation's key action takes it.
enum class KeyAction : std::uint16_t {
    Down = 0,     // key pressed
    Up = 1,       // key released: types nothing
    AutoKey = 2,  // key repeating: as Down
    Display = 3,  // not taken (BadParameter)
};

// Modifier-key state bits (the high byte of the classic event modifiers).
inline constexpr std::uint32_t kModifierCommand = 1;
inline constexpr std::uint32_t kModifierShift = 2;
inline constexpr std::uint32_t kModifierCapsLock = 4;
inline constexpr std::uint32_t kModifierOption = 8;
inline constexpr std::uint32_t kModifierControl = 16;

// The most UTF-16 units one key may type.
inline constexpr std::size_t kMaxTranslatedUnits = 8;

// The full translation call: `layout` (borrowed), key code, action, modifier-key state, keyboard
// type (the type entry covering it, else the first), options (0: dead keys processed; nothing
// else is taken), the dead-key state read and updated, and room `out` for the units, of which
// `written` are filled. A dead key writes nothing and sets a non-zero state.
TranslateStatus translateKey(std::span<const std::uint8_t> layout, std::uint16_t keyCode, KeyAction action,
                             std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                             std::uint32_t options, std::uint32_t& deadKeyState, std::span<char16_t> out,
                             std::size_t& written);

// One key down on keyboard type 0 with dead keys processed: the units typed (at most 8) and the
// dead-key state after it.
struct Translation {
    std::array<char16_t, kMaxTranslatedUnits> units{};
    std::size_t length = 0;
    std::uint32_t deadKeyState = 0;
};

// The device's key path: `usage` with `modifiers` (the bits above) from `deadKeyState`. Nothing
// when the layout cannot translate it (bad data).
std::optional<Translation> translate(std::span<const std::uint8_t> layout, std::uint16_t usage,
                                     std::uint32_t modifiers, std::uint32_t deadKeyState);

}  // namespace lumvane::platform::keyboard
