/*
 * Checks UTF-8 and repairs it, both by stepping through the bytes with sequenceLength, which
 * measures one character or reports 0. The check stops at the first 0, while the repair puts in a
 * replacement and goes on.
 */
#include "http/Utf8.h"

#include <cstdint>

namespace lumvane::http {
namespace {

// The length of the well-formed sequence at `at`, or 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
    // The caller must keep at below the size, since this byte is read unchecked.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return 1;
    std::size_t extra = 0;
    std::uint32_t scalar = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, scalar = lead & 0x07;
    } else {
        return 0;
    }
    if (at + extra >= bytes.size())
        return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: E2 82 AC gives 0x2, 0x82 and then 0x20AC.
        scalar = (scalar << 6) | (next & 0x3F);
    }
    // Indexed by extra, this refuses overlong forms: C0 80 gives 0, below 0x80.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (scalar < kSmallest[extra] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        return 0;
    return extra + 1;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string replacingInvalidUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) {
            // Skips one byte only, so a character right after a broken sequence survives: E2 82 41
            // gives two replacements and "A".
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

}  // namespace lumvane::http
