/*
 * Turns bytes into base64 text and back for two alphabets that differ only in their last two
 * symbols. Both encoders share one loop and pass it their alphabet and padding choice. Both
 * decoders share one strict symbol loop, fed by a reverse table built on first use. Padding is
 * stripped before that loop, so a "=" that reaches it fails like any foreign character.
 */
#include "base/Base64.h"

#include <array>

namespace lumvane::core {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad)
            out += '=';
    }
    return out;
}

std::array<int, 256> table(const char* alphabet) {
    std::array<int, 256> t{};
    // -1 marks characters outside the alphabet; 0 could not, as it is the value of "A".
    t.fill(-1);
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}

// Decodes unpadded symbols; a trailing group of 1 symbol, or unused bits that are not zero, fail.
std::optional<Bytes> decodeSymbols(std::string_view text, const std::array<int, 256>& t) {
    if (text.size() % 4 == 1)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = t[static_cast<unsigned char>(c)];
        if (v < 0)
            return std::nullopt;
        // Bits already written out shift off the top harmlessly; between symbols at most 6 low
        // bits are still unread.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // Refusing leftover bits leaves one spelling per byte string: "TQ" gives 77 with four zero
    // bits over, while "TR" leaves 1 and fails.
    if ((buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    return encode(bytes, kStandard, true);
}

std::string base64UrlEncode(std::span<const std::uint8_t> bytes) {
    return encode(bytes, kUrlSafe, false);
}

std::optional<Bytes> base64Decode(std::string_view text) {
    static const auto t = table(kStandard);
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // Stops at two, so "A===" keeps a "=" that the symbol loop refuses.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    return decodeSymbols(text.substr(0, text.size() - padding), t);
}

std::optional<Bytes> base64UrlDecode(std::string_view text) {
    static const auto t = table(kUrlSafe);
    return decodeSymbols(text, t);
}

}  // namespace lumvane::core
