/*
 * Translates keyboard usages into Qt keys with their text, and into modifiers. A key lookup tries
 * the letter range first, then the slash and backslash cases, then the table of printable
 * characters and last the table of named keys; the first match wins, and a usage found nowhere
 * yields nullopt. Modifiers have a lookup of their own. Nothing is remembered between calls, so
 * the caller passes in whether shift is held.
 */
#include "platform/simulator/runtime/KeyUsage.h"

#include <array>

namespace lumvane::platform {
namespace {

struct Printable {
    std::uint16_t usage;
    char plain;
    char shifted;
};

// Digits and punctuation of the US layout, by usage.
constexpr std::array<Printable, 21> kPrintables = {{
    {0x1E, '1', '!'},  {0x1F, '2', '@'}, {0x20, '3', '#'},  {0x21, '4', '$'}, {0x22, '5', '%'},
    {0x23, '6', '^'},  {0x24, '7', '&'}, {0x25, '8', '*'},  {0x26, '9', '('}, {0x27, '0', ')'},
    {0x2C, ' ', ' '},  {0x2D, '-', '_'}, {0x2E, '=', '+'},  {0x2F, '[', '{'}, {0x30, ']', '}'},
    {0x31, '\\', '|'}, {0x33, ';', ':'}, {0x34, '\'', '"'}, {0x35, '`', '~'}, {0x36, ',', '<'},
    {0x37, '.', '>'},
}};

struct Named {
    std::uint16_t usage;
    int key;
    const char* text;
};

constexpr std::array<Named, 16> kNamed = {{
    {0x28, Qt::Key_Return, "\r"},
    {0x29, Qt::Key_Escape, ""},
    {0x2A, Qt::Key_Backspace, ""},
    {0x2B, Qt::Key_Tab, "\t"},
    {0x4A, Qt::Key_Home, ""},
    {0x4B, Qt::Key_PageUp, ""},
    {0x4C, Qt::Key_Delete, ""},
    {0x4D, Qt::Key_End, ""},
    {0x4E, Qt::Key_PageDown, ""},
    {0x4F, Qt::Key_Right, ""},
    {0x50, Qt::Key_Left, ""},
    {0x51, Qt::Key_Down, ""},
    {0x52, Qt::Key_Up, ""},
    {0x58, Qt::Key_Enter, "\r"},
    {0x39, Qt::Key_CapsLock, ""},
    {0x64, Qt::Key_Backslash, "\\"},
}};

}  // namespace

std::optional<KeyStroke> keyForUsage(std::uint16_t usage, bool shifted) {
    // Letters are computed rather than listed: usage 0x05 is one past 0x04 and gives 'b', or 'B'
    // when shifted. The Qt key is Key_A + 1 in both cases, so shift changes just the text.
    if (usage >= 0x04 && usage <= 0x1D) {
        const char letter = static_cast<char>('a' + (usage - 0x04));
        const char typed = shifted ? static_cast<char>(letter - 'a' + 'A') : letter;
        return KeyStroke{Qt::Key_A + (usage - 0x04), QString(QChar(typed))};
    }
    if (usage == 0x38)
        return KeyStroke{shifted ? Qt::Key_Question : Qt::Key_Slash, shifted ? "?" : "/"};
    if (usage == 0x32)
        return KeyStroke{shifted ? Qt::Key_Bar : Qt::Key_Backslash, shifted ? "|" : "\\"};
    for (const auto& entry : kPrintables) {
        if (entry.usage != usage)
            continue;
        const char typed = shifted ? entry.shifted : entry.plain;
        // Qt numbers its ASCII keys by character code, so the typed character doubles as the key:
        // 0x1E gives '1' plain and '!' (Qt::Key_Exclam) shifted.
        return KeyStroke{static_cast<int>(static_cast<unsigned char>(typed)), QString(QChar(typed))};
    }
    for (const auto& entry : kNamed) {
        if (entry.usage == usage)
            return KeyStroke{entry.key, QString::fromLatin1(entry.text)};
    }
    return std::nullopt;
}

std::optional<KeyModifier> modifierForUsage(std::uint16_t usage) {
    if (usage < 0xE0 || usage > 0xE7)
        return std::nullopt;
    constexpr std::array<KeyModifier, 4> kOrder = {KeyModifier::Control, KeyModifier::Shift,
                                                   KeyModifier::Option, KeyModifier::Command};
    // Left and right modifiers lie four apart in the same order, so the remainder folds them
    // together: 0xE5 gives 5 % 4 = 1, Shift, just as 0xE1 does.
    return kOrder[(usage - 0xE0) % 4];
}

}  // namespace lumvane::platform
