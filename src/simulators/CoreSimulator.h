#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"

// The runtime client library's own types, kept opaque here.
struct lvsim_device;
struct lvsim_surface;

namespace lumvane::simulators {

// The system's only door into the simulator framework: the runtime's client library, opened at
// run time from the framework's path under the platform root, every operation looked up by name.
// Whatever is missing (the library, an operation, a device) gives a neutral answer (nothing, false
// or an empty list), never an error or a log line. Thread-safe; the library is opened on first use
// and kept for the process.

// A device of the simulator framework; released when the last holder lets go.
using CoreSimulatorDevice = std::shared_ptr<lvsim_device>;
// A framebuffer surface; released when the last holder lets go.
using CoreSimulatorSurface = std::shared_ptr<lvsim_surface>;

// One screen of a device: the device and the screen's id within it.
struct ScreenDescriptor {
    CoreSimulatorDevice device;
    std::uint32_t screenID = 1;
};

// A screen as listed: its descriptor and its id (1 when the descriptor does not tell it).
struct ScreenEntry {
    ScreenDescriptor descriptor;
    std::int64_t id = 1;
};

// Whether the framework's library opened.
bool loadCoreSimulator();
// Whether the library offers the operation of that name.
bool coreSimulatorResponds(const char* operation);
// The address of the operation of that name, or null; for callers that call it themselves
// (the display registers its screen callbacks this way).
void* coreSimulatorOperation(const char* operation);

// The device of that UDID in the default device set of the service context of `developerDirectory`
// (the selected Xcode's); nothing when the UDID is not a UUID (the framework is then not asked) or
// anything is missing.
std::optional<CoreSimulatorDevice> coreSimulatorDevice(const std::string& udid,
                                                       const std::string& developerDirectory);
// The same in the developer directory that xcode-select names now, asked anew on each call
// (blocking, up to 30 s); callers that hold the application's XcodeLookup pass its directory.
std::optional<CoreSimulatorDevice> coreSimulatorDevice(const std::string& udid);
// The last boot date, only while the device's state is exactly "Booted".
std::optional<core::WallTime> coreSimulatorLastBoot(const CoreSimulatorDevice& device);
// The device's screens that show its own picture (display class 0), in the framework's order.
std::vector<ScreenEntry> coreSimulatorScreens(const CoreSimulatorDevice& device);
// The screen's framebuffer surface, or nothing.
std::optional<CoreSimulatorSurface> coreSimulatorFramebuffer(const ScreenDescriptor& screen);
// Writes the screen's newest picture to the file `path` as the simulator tool's screenshot writes
// it, on the calling thread without a process: whether it was written, or nothing when the library
// does not offer that (the tool must then take the shot). Blocking.
std::optional<bool> coreSimulatorWriteScreenPNG(const ScreenDescriptor& screen, const std::string& path);
// The device's data folder, and the root folder of the system it runs; nothing when unknown.
std::optional<std::string> coreSimulatorDataPath(const CoreSimulatorDevice& device);
std::optional<std::string> coreSimulatorRuntimeRoot(const CoreSimulatorDevice& device);
// Sends the device a memory warning; false when it could not.
bool coreSimulatorMemoryWarning(const CoreSimulatorDevice& device);
// Ends a screen-callback registration made under `registrationUuid`; nothing when not offered.
void unregisterScreenCallbacks(const ScreenDescriptor& screen, const std::string& registrationUuid);
// The screen's raw interface orientation value.
std::optional<std::uint32_t> coreSimulatorScreenOrientation(const ScreenDescriptor& screen);
// The state of a named darwin notification of the device.
std::optional<std::uint64_t> coreSimulatorDarwinState(const CoreSimulatorDevice& device,
                                                      const std::string& name);
// The backboard orientation as quarter turns: state 1 → 0, 2 → 2, 3 → 1, 4 → 3; others nothing.
std::optional<int> backboardOrientation(const CoreSimulatorDevice& device);
// The backboard table alone.
std::optional<int> backboardQuarterTurns(std::uint64_t state);

// Opens the library from this root from now on, as a fresh process would; for tests that show a
// missing, partial or stand-in library. The library is one per process (dlopen), so this reaches
// every user of the bridge. Safe while other threads use it: a call that already took the old
// library finishes with it, and no library is ever closed, so its code stays mapped.
void reloadCoreSimulatorForTest(const std::string& platformRoot);

}  // namespace lumvane::simulators
