#pragma once

#include <string_view>

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {

// The owner's choice of appearance, stored under "appearance" as "system", "light" or "dark".
enum class AppAppearance {
    system,  // follow the desktop
    light,
    dark,
};

// The appearance a stored text reads as: any text but the exact "light" or "dark" (and no text)
// reads as system.
AppAppearance appearanceFromText(std::string_view text);
// The stored appearance of `defaults`; a value that is not a text reads as system.
AppAppearance storedAppearance(const platform::Defaults& defaults);

}  // namespace lumvane::shell
