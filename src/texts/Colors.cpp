#include "texts/Colors.h"

#include <algorithm>

#include "base/Hex.h"

namespace lumvane::core {
namespace {
// A colour channel of two digits; a character that is no digit counts as 0.
std::uint8_t hexByte(std::string_view text, size_t at) {
    const auto digit = [](char c) { return std::max(hexDigitValue(c), 0); };
    return static_cast<std::uint8_t>(digit(text[at]) * 16 + digit(text[at + 1]));
}
}  // namespace

Rgba parseColor(std::string_view hex) {
    if (hex.size() < 7)
        return {};
    Rgba color{hexByte(hex, 1), hexByte(hex, 3), hexByte(hex, 5), 255};
    if (hex.size() >= 9)
        color.alpha = hexByte(hex, 7);
    return color;
}

}  // namespace lumvane::core
