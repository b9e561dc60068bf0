#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::core {

// A UUID: 16 bytes, written as upper-case hyphenated text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
// A plain value.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) UUID.
    static Uuid random();
    // Reads the hyphenated text form in either case; none for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace lumvane::core
