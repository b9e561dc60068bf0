/*
 * Makes 16-byte identifiers, converts them to and from hyphenated hex text, and hashes them for
 * unordered tables. What text() writes, parse() reads back to the same bytes.
 */
#include "access/Uuid.h"

#include <cstring>
#include <random>

#include "core/Digest.h"

namespace lumvane::access {

Uuid Uuid::random() {
    Uuid id;
    if (auto bytes = core::randomBytes(id.bytes.size())) {
        std::memcpy(id.bytes.data(), bytes->data(), id.bytes.size());
    } else {
        // Identifiers name records; they are no secrets, so the system's ordinary source will do
        // when the cryptographic one fails.
        std::random_device device;
        for (auto& byte : id.bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    // The low four bits stay random: 0xE7 becomes 0x47.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    // The low six bits stay random: 0xFF becomes 0xBF.
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Digits give 0 to 15, so a negative value marks any other character.
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    // The length check and the hyphen positions leave digit groups of 8, 4, 4, 4 and 12. All are
    // even, so reading text[i + 1] stays in range, no pair spans a hyphen position, and exactly 16
    // bytes are filled.
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

std::string Uuid::text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 4, 6, 8 and 10 follow the hyphens at characters 8, 13, 18 and 23, where parse()
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

std::size_t UuidHash::operator()(const Uuid& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    // Multiplying one half keeps equal halves from cancelling to 0 in the XOR.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

}  // namespace lumvane::access
