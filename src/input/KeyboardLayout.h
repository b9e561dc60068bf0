#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/HIDKeys.h"

namespace lumvane::input {

// One press of a key with modifier keys held, which go down in list order.
struct KeyStroke {
    HIDKey key;
    std::vector<HIDKey> modifiers;
    bool operator==(const KeyStroke&) const = default;

    // Return, typed for every line break.
    static const KeyStroke returnKey;
};

// One step of typing: key strokes typed in order, or a text pasted at once.
struct TypingRun {
    enum class Kind { keys, paste };
    Kind kind = Kind::keys;
    std::vector<KeyStroke> keys;
    std::string paste;  // UTF-8
    bool operator==(const TypingRun&) const = default;
};

// What a simulator's hardware keyboard can type: the key strokes of each character (one extended
// grapheme cluster, held in its canonical composed form, so canonically equivalent characters are
// one entry), and whether the keyboard composes through an input method. An immutable value once
// made; the shared ones are safe to read from any thread.
struct KeyboardLayout {
    bool typesThroughInputMethod = false;
    std::map<std::string, std::vector<KeyStroke>> strokes;  // UTF-8 (NFC) character → strokes

    // The text (UTF-8) as runs that alternate between keys and paste; line breaks are Return
    // (CR LF once). Empty for an empty text.
    std::vector<TypingRun> runs(std::string_view text) const;

    // The table the 'uchr' layout data gives, with `typesThroughInputMethod`; nothing when the data
    // is unusable or types no character. The first modifier state and the first key code that
    // give a character win; a character typed directly beats one through a dead key.
    static std::optional<KeyboardLayout> parse(std::span<const std::uint8_t> data,
                                               bool typesThroughInputMethod);

    // One key down from `deadKeyState`: the character it types (none for a dead key, several
    // characters or a control character) and the dead-key state after it; nothing when the data
    // is unusable or refuses the key.
    struct Translation {
        std::optional<std::string> character;
        std::uint32_t deadKeyState = 0;
    };
    static std::optional<Translation> translateKey(std::uint16_t keyCode, std::uint32_t modifierState,
                                                   std::uint32_t deadKeyState,
                                                   std::span<const std::uint8_t> data);

    // The built-in US layout: ASCII 32 to 126.
    static const KeyboardLayout& us();

    // True when a scalar of the character is a control character (Cc).
    static bool isControl(std::string_view character);

    // The key codes tried (letters, digits, space, punctuation, the ISO key) and the modifier states
    // tried with the modifiers each holds.
    static const std::array<std::uint16_t, 50>& keyCodes();
    struct ModifierState {
        std::uint32_t state = 0;
        std::vector<HIDKey> modifiers;
    };
    static const std::array<ModifierState, 4>& modifierStates();

    static std::shared_ptr<const KeyboardLayout> sharedUS();
};

// The reader of simulators' hardware keyboard layouts, with what it keeps while it lives: each
// layout file parsed once, and the simulators whose keyboard could not be read. Thread-safe.
class KeyboardLayouts {
  public:
    // The layout of a simulator's hardware keyboard, read from its preferences and its runtime's
    // layout files; the US layout when any step fails, logged once per simulator. An input-method
    // keyboard gives an empty table. Blocking file I/O.
    std::shared_ptr<const KeyboardLayout> readSimulatorLayout(const std::string& udid,
                                                              const std::string& developerDirectory);
    // The same from the device's data folder and its runtime's root, none when unknown.
    std::shared_ptr<const KeyboardLayout> readLayoutIn(const std::string& udid,
                                                       const std::optional<std::string>& dataPath,
                                                       const std::optional<std::string>& runtimeRoot);

  private:
    // The US layout, with the reason logged the first time for `udid`.
    std::shared_ptr<const KeyboardLayout> fallback(const std::string& udid, const std::string& reason);

    std::mutex cacheMutex_;
    std::map<std::string, std::shared_ptr<const KeyboardLayout>> cache_;  // Guarded by cacheMutex_.
    std::mutex loggedMutex_;
    std::set<std::string> logged_;  // Guarded by loggedMutex_.
};

}  // namespace lumvane::input
