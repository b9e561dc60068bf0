#include <csignal>
#include <future>
#include <iostream>
#include <memory>

#include "base/Log.h"
#include "shell/LaunchOptions.h"
#include "shell/LumvaneApp.h"

int main() {
    using namespace lumvane;
    // A peer that goes away must not end the process through a write to its pipe or socket.
    std::signal(SIGPIPE, SIG_IGN);
    const auto& options = shell::LaunchOptions::current();
    // Making the services reads the keychain: that is background work, never the main thread's.
    auto making = [&options] {
        return std::make_unique<shell::LumvaneApp>(shell::LumvaneApp::standardServices(options));
    };
    auto app = std::async(std::launch::async, std::move(making)).get();
    core::log("starting");
    std::cout << "Lumvane is built, but the application itself is not there yet: its start-up comes later.\n";
    app->stop();
    app->join();
    return 0;
}
