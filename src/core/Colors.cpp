/*
 * Reads a colour text by position: "#FF8000" gives 255, 128, 0 and full alpha. The first character
 * is skipped unchecked, and a character that is no hex digit counts as 0.
 */
#include "core/Colors.h"

namespace lumvane::core {
namespace {
std::uint8_t hexByte(std::string_view text, size_t at) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    };
    return static_cast<std::uint8_t>(digit(text[at]) * 16 + digit(text[at + 1]));
}
}  // namespace

Rgba parseColor(std::string_view hex) {
    if (hex.size() < 7)
        return {};
    Rgba color{hexByte(hex, 1), hexByte(hex, 3), hexByte(hex, 5), 255};
    // With eight characters the alpha pair is incomplete, so alpha stays 255.
    if (hex.size() >= 9)
        color.alpha = hexByte(hex, 7);
    return color;
}

}  // namespace lumvane::core
