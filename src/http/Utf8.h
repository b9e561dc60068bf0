#pragma once

#include <string>
#include <string_view>

namespace lumvane::http {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// `bytes` read as UTF-8, each byte that does not start a well-formed sequence replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view bytes);

}  // namespace lumvane::http
