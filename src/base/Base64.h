#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Bytes.h"

namespace lumvane::core {

// Standard base64 with "=" padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// URL-safe base64 ("-" and "_") without "=": 32 bytes give 43 characters.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);

// Strict decoding of standard base64 with "=" padding to a multiple of four characters; none for
// any other character, a misplaced "=" or non-zero bits after the last byte.
std::optional<Bytes> base64Decode(std::string_view text);
// Strict decoding of URL-safe base64 without padding.
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace lumvane::core
