#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FakeClient.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/FileHelpers.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {

// Loads the scripted client library as both frameworks and gives each test a device of its own.
class FakeClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string root = LUMVANE_FAKE_CLIENT_ROOT;
        ::setenv("LUMVANE_PLATFORM_ROOT", root.c_str(), 1);
        Xcode::setCurrentForTest(Xcode{"/Dev", std::nullopt});
        reloadCoreSimulatorForTest(root);
        DTUHIDConnection::reloadCoreDeviceForTest(root);
        handle_ = ::dlopen(
            (root + "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator").c_str(),
            RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        setDevice_ = reinterpret_cast<decltype(&lvfake_set_device)>(::dlsym(handle_, "lvfake_set_device"));
        calls_ = reinterpret_cast<decltype(&lvfake_calls)>(::dlsym(handle_, "lvfake_calls"));
        udid = randomUuidText();
        device = lvfake_device{};
        std::snprintf(device.udid, sizeof device.udid, "%s", udid.c_str());
        std::snprintf(device.state, sizeof device.state, "Booted");
        device.screenCount = 1;
        device.screenIds[0] = 1;
        device.failingCapability = -1;
        apply();
    }
    void TearDown() override { ::unsetenv("LUMVANE_PLATFORM_ROOT"); }

    void apply() { setDevice_(&device); }
    std::string calls() const { return calls_(); }

    std::string udid;
    lvfake_device device{};

  private:
    void* handle_ = nullptr;
    decltype(&lvfake_set_device) setDevice_ = nullptr;
    decltype(&lvfake_calls) calls_ = nullptr;
};

}  // namespace lumvane::simulators
