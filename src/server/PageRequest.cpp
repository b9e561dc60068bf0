/*
 * Reads the optional query items of a page's request, turning unusable input into a default
 * instead of an error: 0 for a position, none for an identifier.
 */
#include "server/PageRequest.h"

#include <algorithm>
#include <charconv>

#include "server/PageIdentifier.h"

namespace lumvane::server {
namespace {

constexpr std::size_t kMaximumPageIDBytes = 64;

// Explicit ASCII ranges keep the answer independent of the locale and refuse every byte of a
// multi-byte UTF-8 character.
bool isPageIDCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool isValidPageID(std::string_view text) {
    return !text.empty() && text.size() <= kMaximumPageIDBytes &&
           std::all_of(text.begin(), text.end(), isPageIDCharacter);
}

std::int64_t PageRequest::after() const {
    const auto text = head.line.queryValue("after");
    if (!text)
        return 0;
    std::string_view digits = *text;
    // from_chars takes a "-" but not a "+"; a "+" may not be followed by another sign.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-'))
            return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "12x" stops at the "x" and gives 0, as does
    // 9223372036854775808, one past the largest value.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return 0;
    return value;
}

std::optional<std::string> PageRequest::viewer() const {
    auto text = head.line.queryValue("viewer");
    if (!text || !isValidPageID(*text))
        return std::nullopt;
    return text;
}

}  // namespace lumvane::server
