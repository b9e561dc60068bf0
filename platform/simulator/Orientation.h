#pragma once

#include <cstdint>
#include <optional>

namespace lumvane::platform {

// The counter-clockwise quarter turns that show a screen upright in an interface orientation (1
// portrait, 2 upside down, 3 and 4 the landscapes): 1 → 0, 2 → 2, 3 → 3, 4 → 1; nothing for any
// other value.
constexpr std::optional<int> interfaceQuarterTurns(std::uint32_t orientation) {
    switch (orientation) {
        case 1:
            return 0;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 1;
        default:
            return std::nullopt;
    }
}

}  // namespace lumvane::platform
