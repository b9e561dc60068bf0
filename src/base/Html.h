#pragma once

#include <string>
#include <string_view>

namespace lumvane::core {

// The text with "&", "<", ">" and the double quote written as entities ("&" first); other
// characters, the apostrophe too, stay. Safe as HTML text and inside a double-quoted attribute.
std::string htmlEscaped(std::string_view text);

}  // namespace lumvane::core
