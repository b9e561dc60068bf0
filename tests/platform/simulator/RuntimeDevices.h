#pragma once

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "support/TempFolder.h"

namespace lumvane::platform {

// Points the runtime at folders of the calling test's own (a service of its own is started on
// demand there) and at the laid-out platform root of the build.
inline void useOwnRuntime(const testing::TempFolder& folder) {
    ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.file("run").c_str(), 1);
    ::unsetenv("LUMVANE_PLATFORM_ROOT");
}

// The devices of the default set that the runtime tests drive, as a "simctl list --json" listing
// names them; empty when not listed.
struct TestDevices {
    std::string booted;      // the booted one
    std::string twoScreens;  // "iPhone 16 with External Display"
};

inline TestDevices testDevices(const nlohmann::json& listing) {
    TestDevices found;
    for (const auto& [runtime, devices] : listing["devices"].items()) {
        for (const auto& device : devices) {
            if (device["state"] == "Booted")
                found.booted = device["udid"];
            if (device["name"] == "iPhone 16 with External Display")
                found.twoScreens = device["udid"];
        }
    }
    return found;
}

}  // namespace lumvane::platform
