#include <csignal>
#include <iostream>

#include "core/Log.h"
#include "shell/LaunchOptions.h"

int main() {
    using namespace lumvane;
    // A peer that goes away must not end the process through a write to its pipe or socket.
    std::signal(SIGPIPE, SIG_IGN);
    const auto& options = shell::LaunchOptions::current();
    core::setLogPathForProcess(options.logPath);
    core::log("starting");
    std::cout << "Lumvane is built, but the application itself is not there yet: its start-up comes later.\n";
    return 0;
}
