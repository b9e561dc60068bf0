/*
 * Decodes UTF-8 one scalar at a time, giving up on the whole text at the first malformed sequence;
 * empty input gives an empty text.
 */
#include "certificates/Utf8.h"

namespace lumvane::certificates {

std::optional<std::u32string> decodeUtf8(der::ByteView bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t extra = 0;
        char32_t scalar = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            scalar = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, scalar = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, scalar = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, scalar = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Since i is below the size, the subtraction cannot wrap; a sequence cut off by the end
        // fails here before any read past it.
        if (bytes.size() - i - 1 < extra)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // For E2 82 AC the scalar goes from 0x2 to 0x82 to 0x20AC.
            scalar = (scalar << 6) | (next & 0x3F);
        }
        // C0 80 would decode to 0, below the two-byte minimum of 0x80, and is refused.
        if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            return std::nullopt;
        text.push_back(scalar);
        i += extra + 1;
    }
    return text;
}

}  // namespace lumvane::certificates
