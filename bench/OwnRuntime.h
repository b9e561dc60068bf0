#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/simulator/ServiceConnection.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/Xcode.h"

namespace lumvane::bench {

// Runs `work` with the first booted simulator of a runtime service of the benchmark's own, on a
// fresh device set in a temporary folder named after `name`; the service is stopped and the folder
// removed afterwards. The exit status of main.
inline int withOwnRuntime(const char* name,
                          const std::function<void(const std::string&, simulators::XcodeLookup&)>& work) {
    std::string folder = std::string("/tmp/lumvane-") + name + "-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    simulators::XcodeLookup xcode;
    simulators::SimulatorCatalog catalog(xcode);
    std::string udid;
    if (const auto listed = catalog.listBlocking()) {
        for (const auto& simulator : *listed) {
            if (simulator.isBooted && udid.empty())
                udid = simulator.identifier;
        }
    }
    if (udid.empty())
        std::printf("no booted simulator\n");
    else
        work(udid, xcode);
    (void)platform::stopService();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace lumvane::bench
