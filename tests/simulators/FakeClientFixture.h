#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FakeClient.h"
#include "exec/BlockingPool.h"
#include "platform/system/AtomicFile.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/FileHelpers.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {

// Loads the scripted client library as both frameworks and gives each test a device of its own.
class FakeClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string root = LUMVANE_FAKE_CLIENT_ROOT;
        ::setenv("LUMVANE_PLATFORM_ROOT", root.c_str(), 1);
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

    core::BlockingPool blocking;
    std::string udid;
    lvfake_device device{};
    // The selected Xcode and the screens in use, of this test alone.
    XcodeLookup xcode{Xcode{"/Dev", std::nullopt}};
    ScreenNotes notes{[this](const std::string& id) { return askActiveDisplay(xcode, id); }};

  private:
    void* handle_ = nullptr;
    decltype(&lvfake_set_device) setDevice_ = nullptr;
    decltype(&lvfake_calls) calls_ = nullptr;
};

// The scripted library, and a platform root whose developer directory holds a script standing in
// for the device tool; the script appends its arguments to a file first.
class FakeDeviceToolTest : public FakeClientTest {
  protected:
    void SetUp() override {
        FakeClientTest::SetUp();
        ::setenv("LUMVANE_PLATFORM_ROOT", tools.path().c_str(), 1);
        ASSERT_TRUE(platform::makeFolders(tools.path() + "/Dev/usr/bin", 0755));
    }
    void putDevicectl(const std::string& body) {
        ASSERT_TRUE(platform::writeFileAtomically(
            tools.path() + "/Dev/usr/bin/devicectl",
            "#!/bin/sh\necho \"$*\" >> " + tools.file("asked") + "\n" + body, 0755));
    }
    // What the tool was asked since the test began, one line per run.
    std::string asked() {
        auto text = platform::readWholeFile(tools.file("asked"));
        return text ? *text : "";
    }
    void forgetAsked() { ::unlink(tools.file("asked").c_str()); }

    testing::TempFolder tools;
};

}  // namespace lumvane::simulators
