/*
 * Turns key names and US-keyboard characters into HID keys, using two constant tables and
 * arithmetic for letters and digits. A character is first turned into a key name and a shift flag,
 * then goes through the same name lookup as everything else, so the codes are kept in one place.
 * Input that matches nothing gives an empty optional.
 */
#include "input/HIDKeys.h"

#include <array>
#include <string>
#include <utility>

namespace lumvane::input {
namespace {

constexpr std::uint32_t kKeyboardPage = 7;

// Letters and digits are absent because keyForCode computes them from their position in the range.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 27> kNamedCodes{{
    {"Enter", 0x28},        {"Escape", 0x29},      {"Backspace", 0x2A},     {"Tab", 0x2B},
    {"Space", 0x2C},        {"Minus", 0x2D},       {"Equal", 0x2E},         {"BracketLeft", 0x2F},
    {"BracketRight", 0x30}, {"Backslash", 0x31},   {"Semicolon", 0x33},     {"Quote", 0x34},
    {"Backquote", 0x35},    {"Comma", 0x36},       {"Period", 0x37},        {"Slash", 0x38},
    {"Home", 0x4A},         {"PageUp", 0x4B},      {"Delete", 0x4C},        {"End", 0x4D},
    {"PageDown", 0x4E},     {"ArrowRight", 0x4F},  {"ArrowLeft", 0x50},     {"ArrowDown", 0x51},
    {"ArrowUp", 0x52},      {"NumpadEnter", 0x58}, {"IntlBackslash", 0x64},
}};

struct Punctuation {
    char character;
    std::string_view code;
    bool shift;
};

// Each `code` here has to be a name keyForCode knows, or the character silently becomes untypable.
constexpr std::array<Punctuation, 32> kUSPunctuation{{
    {'-', "Minus", false},        {'_', "Minus", true},        {'=', "Equal", false},
    {'+', "Equal", true},         {'[', "BracketLeft", false}, {'{', "BracketLeft", true},
    {']', "BracketRight", false}, {'}', "BracketRight", true}, {'\\', "Backslash", false},
    {'|', "Backslash", true},     {';', "Semicolon", false},   {':', "Semicolon", true},
    {'\'', "Quote", false},       {'"', "Quote", true},        {'`', "Backquote", false},
    {'~', "Backquote", true},     {',', "Comma", false},       {'<', "Comma", true},
    {'.', "Period", false},       {'>', "Period", true},       {'/', "Slash", false},
    {'?', "Slash", true},         {'!', "Digit1", true},       {'@', "Digit2", true},
    {'#', "Digit3", true},        {'$', "Digit4", true},       {'%', "Digit5", true},
    {'^', "Digit6", true},        {'&', "Digit7", true},       {'*', "Digit8", true},
    {'(', "Digit9", true},        {')', "Digit0", true},
}};

std::optional<USKeyStroke> stroke(std::string_view code, bool shift) {
    const auto key = keyForCode(code);
    if (!key)
        return std::nullopt;
    return USKeyStroke{*key, shift};
}

}  // namespace

std::optional<HIDKey> keyForCode(std::string_view code) {
    for (const auto& [name, usage] : kNamedCodes)
        if (name == code)
            return HIDKey{kKeyboardPage, usage};
    // The length test comes first, so index 3 exists. "KeyC" gives 0x04 + 2 = 0x06.
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return HIDKey{kKeyboardPage, 0x04u + static_cast<std::uint32_t>(code[3] - 'A')};
    // The digit codes run from 1 to 9 and then 0, so "Digit7" gives 0x1E + 6 = 0x24, while
    // "Digit0" needs its own value, 0x27.
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return HIDKey{kKeyboardPage,
                      code[5] == '0' ? 0x27u : 0x1Eu + static_cast<std::uint32_t>(code[5] - '1')};
    return std::nullopt;
}

std::optional<USKeyStroke> keyForUSCharacter(char32_t character) {
    if (character == U' ')
        return stroke("Space", false);
    if (character == U'\n')
        return stroke("Enter", false);
    // Must come before the narrowing cast: U+0141 cut to eight bits would be 0x41 and pass for
    // 'A'.
    if (character > 0x7F)
        return std::nullopt;
    const char ascii = static_cast<char>(character);
    for (const auto& entry : kUSPunctuation)
        if (entry.character == ascii)
            return stroke(entry.code, entry.shift);
    // Key names use capitals, so 'q' becomes "KeyQ" without shift. The temporary string lives
    // until the call returns, which is long enough for the view passed to stroke.
    if (ascii >= 'a' && ascii <= 'z')
        return stroke(std::string("Key") + static_cast<char>(ascii - 'a' + 'A'), false);
    if (ascii >= 'A' && ascii <= 'Z')
        return stroke(std::string("Key") + ascii, true);
    if (ascii >= '0' && ascii <= '9')
        return stroke(std::string("Digit") + ascii, false);
    return std::nullopt;
}

}  // namespace lumvane::input
