#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::access {

// A random (version 4) UUID, written as its standard upper-case, hyphenated 36-character text.
// A plain value.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random identifier from the cryptographic random source.
    static Uuid random();
    // Reads the 36-character hyphenated text in either letter case; none for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept;
};

}  // namespace lumvane::access

template <>
struct std::hash<lumvane::access::Uuid> : lumvane::access::UuidHash {};
