/*
 * Reads UTF-8 one sequence at a time: utf8ScalarAt does the checking, and the other functions walk
 * a byte string by the length it returns. They differ in how they meet a bad byte: validation and
 * decoding give up, while the replacing function goes on. No state is shared.
 */
#include "base/Utf8.h"

namespace lumvane::core {

std::optional<Utf8Scalar> utf8ScalarAt(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return Utf8Scalar{lead, 1};
    std::size_t extra = 0;
    char32_t scalar = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, scalar = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // With `at` below the size the subtraction cannot wrap. It gives the bytes left after the
    // lead, so the loop never reads past the end.
    if (bytes.size() - at - 1 < extra)
        return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    // Indexed by `extra`, this refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (scalar < kSmallest[extra] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        return std::nullopt;
    return Utf8Scalar{scalar, extra + 1};
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = utf8ScalarAt(bytes, i);
        if (!sequence)
            return false;
        i += sequence->length;
    }
    return true;
}

std::string replacingInvalidUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const auto sequence = utf8ScalarAt(bytes, i)) {
            text.append(bytes.substr(i, sequence->length));
            i += sequence->length;
        } else {
            text += "\xEF\xBF\xBD";
            // Skips one byte, not the length the lead announced, so a good byte right behind it is
            // kept: 41 E2 42 becomes A, U+FFFD, B.
            ++i;
        }
    }
    return text;
}

std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = utf8ScalarAt(bytes, i);
        if (!sequence)
            return std::nullopt;
        text.push_back(sequence->scalar);
        i += sequence->length;
    }
    return text;
}

std::optional<std::u32string> decodeUtf8(ByteView bytes) {
    return decodeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace lumvane::core
