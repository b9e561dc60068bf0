#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Bytes.h"

// Strict UTF-8: no overlong forms, no surrogates, no values past U+10FFFF. Pure functions.
namespace lumvane::core {

// One well-formed sequence: its scalar and its length in bytes (1 to 4).
struct Utf8Scalar {
    char32_t scalar = 0;
    std::size_t length = 0;
};

// The well-formed sequence that starts at `at` (< bytes.size()); nothing when the bytes there do
// not start one.
std::optional<Utf8Scalar> utf8ScalarAt(std::string_view bytes, std::size_t at);

// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// `bytes` read as UTF-8, each byte that does not start a well-formed sequence replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view bytes);

// The scalars of `bytes`; nothing when they are not well-formed UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);
std::optional<std::u32string> decodeUtf8(ByteView bytes);

}  // namespace lumvane::core
