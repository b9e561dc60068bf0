/*
 * Turns hexadecimal or plain text into byte vectors and joins such pieces, so that a test can
 * spell out an expected encoding part by part.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::testing {

// Bytes from hexadecimal text; spaces are ignored ("30 03 01 01 FF").
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ')
            digits.push_back(c);
    }
    // Takes two digits at a time, so an odd last digit is dropped: "30 0" gives one byte, 0x30.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> join(std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace lumvane::testing
