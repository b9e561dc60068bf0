#pragma once

#include <string>
#include <vector>

#include "platform/keyboard/UchrWriter.h"

namespace lumvane::platform::keyboard {

// The hardware keyboard layouts the runtime ships: each one's name (as the keyboard support list
// and the USB layouts list give it), its file under uchrs/, the keyboard modes it serves and what
// its keys type. Modifier states: 0 none, 2 shift, 8 option, 10 shift and option (caps lock,
// command and control select the same tables as without them).
struct BuiltInLayout {
    std::string name;
    std::string fileName;
    std::vector<std::string> matchedModes;
    KeyboardDescription description;
};

// "U.S." (ANSI, with the option layer's accents as dead keys: option-e acute, option-` grave,
// option-i circumflex, option-u diaeresis, option-n tilde) and "German" (QWERTZ; dead acute, grave
// and circumflex keys, option-n tilde, and the option layer's @ [ ] { } | \ ~ €).
const std::vector<BuiltInLayout>& builtInLayouts();

}  // namespace lumvane::platform::keyboard
