/*
 * Maps the stored "appearance" text to an enum value, with system as the fallback.
 */
#include "shell/AppAppearance.h"

#include "platform/defaults/Defaults.h"

namespace lumvane::shell {

AppAppearance appearanceFromText(std::string_view text) {
    if (text == "light")
        return AppAppearance::light;
    if (text == "dark")
        return AppAppearance::dark;
    // Case counts: "Dark" ends here, as does an empty text.
    return AppAppearance::system;
}

AppAppearance storedAppearance(const platform::Defaults& defaults) {
    const auto stored = defaults.string("appearance");
    return stored ? appearanceFromText(*stored) : AppAppearance::system;
}

}  // namespace lumvane::shell
