// xcode-select: tells the selected developer directory, which holds the simulator tools.
#include <cstring>
#include <iostream>

#include "platform/simulator/SimulatorLayout.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-p") == 0 || std::strcmp(argv[1], "--print-path") == 0)) {
        std::cout << lumvane::platform::kDeveloperDirectory << "\n";
        return std::cout ? 0 : 1;
    }
    std::cerr << "usage: xcode-select -p\n";
    return 64;
}
