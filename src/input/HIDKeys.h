#pragma once

#include <optional>
#include <string_view>

#include "simulators/SimulatorHID.h"

namespace lumvane::input {

using simulators::HIDKey;

// The keys the input actor presses itself.
inline constexpr HIDKey kLeftShift{7, 0xE1};
inline constexpr HIDKey kLeftOption{7, 0xE2};
inline constexpr HIDKey kPowerButton{0x0C, 0x30};

// The key of a KeyboardEvent code name ("Enter", "KeyA", "Digit7"), on the keyboard page; none for
// names the simulator's keyboard has no key for.
std::optional<HIDKey> keyForCode(std::string_view code);

// The key that types an ASCII character on a US keyboard, and whether shift is held.
struct USKeyStroke {
    HIDKey key;
    bool shift = false;
    bool operator==(const USKeyStroke&) const = default;
};
std::optional<USKeyStroke> keyForUSCharacter(char32_t character);

}  // namespace lumvane::input
