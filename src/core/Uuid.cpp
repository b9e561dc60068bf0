/*
 * Makes random UUIDs and converts between their 16 bytes and the 36-character text. parse() and
 * text() put the hyphens at the same places, so text that text() writes reads back as an equal
 * value.
 */
#include "core/Uuid.h"

#include <cstdlib>

#include "base/Digest.h"
#include "base/Hex.h"
#include "base/Log.h"

namespace lumvane::core {
namespace {

// Offsets in the text: the second is 13 because six bytes take 12 digits and one hyphen precedes
// it.
constexpr std::array<size_t, 4> kHyphens = {8, 13, 18, 23};

}  // namespace

Uuid Uuid::random() {
    auto random = randomBytes(16);
    if (!random) {
        log("the random source failed: stopping");
        std::abort();
    }
    Uuid uuid;
    std::copy(random->begin(), random->end(), uuid.bytes.begin());
    // Sets the version and variant bits, keeping the other bits random: 0xFF becomes 0x4F here and
    // 0xBF in byte 8.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == kHyphens[0] || i == kHyphens[1] || i == kHyphens[2] || i == kHyphens[3]) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Each group between hyphens has an even number of digits, so a pair never straddles a
        // hyphen and i + 1 is at most 35.
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace lumvane::core
