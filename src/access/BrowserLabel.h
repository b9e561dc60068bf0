#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::access {

// A short label for a User-Agent such as "Safari (iPhone)", "Edge (Windows)" or "lumvane (Mac)";
// the first token of an unknown agent; the localised not-available text for an empty one.
std::string browserLabel(std::string_view userAgent);

// The text before the first "/" or white space, cut to 40 characters; none when empty.
std::optional<std::string> firstUserAgentToken(std::string_view userAgent);

}  // namespace lumvane::access
