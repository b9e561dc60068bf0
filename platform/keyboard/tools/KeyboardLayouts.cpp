// keyboard-layouts: writes the runtime's keyboard layout files under a runtime root.
//   keyboard-layouts <runtime root>
#include <iostream>

#include "platform/keyboard/KeyboardFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: keyboard-layouts <runtime root>\n";
        return 64;
    }
    if (auto laid = lumvane::platform::keyboard::layOutKeyboardLayouts(argv[1]); !laid) {
        std::cerr << "keyboard-layouts: " << laid.error() << "\n";
        return 1;
    }
    return 0;
}
