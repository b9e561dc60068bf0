/*
 * Answers questions about simulator devices and their screens through a C client library opened at
 * run time. The device and screen calls take one path: a process-wide slot opens the library on
 * first use, LVSIM_OPERATION finds the function by name, and the wrapper checks that pointer and
 * its handle before calling. Devices and surfaces are held in shared pointers whose deleter is the
 * library's own release function, so a screen descriptor keeps its device alive.
 */
#include "simulators/CoreSimulator.h"

#include <cstring>

#include "platform/simulator/SimulatorClient.h"
#include "platform/simulator/Udid.h"
#include "simulators/ClientLibrary.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {
namespace {

constexpr const char* kFrameworkPath =
    "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator";

ClientLibrary::Slot& slot() {
    // A function-local static is made once, on the first call, even with several threads; a reload
    // through it therefore reaches every caller.
    static ClientLibrary::Slot slot(kFrameworkPath);
    return slot;
}

std::shared_ptr<const ClientLibrary> framework() {
    return slot().get();
}

// The operation of that name with its declared type, or null.
template <typename F>
F operation(const char* name) {
    // The shared pointer from framework() ends with this statement, yet the address stays usable
    // because no library is ever closed.
    return framework()->function<F>(name);
}
// One token gives both the lookup string and the pointer type; decltype does not evaluate its
// operand, so nothing has to be linked against the function.
#define LVSIM_OPERATION(name) operation<decltype(&::name)>(#name)

}  // namespace

bool loadCoreSimulator() {
    return framework()->isOpen();
}

bool coreSimulatorResponds(const char* name) {
    return framework()->symbol(name) != nullptr;
}

void* coreSimulatorOperation(const char* name) {
    return framework()->symbol(name);
}

void reloadCoreSimulatorForTest(const std::string& platformRoot) {
    slot().reload(platformRoot);
}

std::optional<CoreSimulatorDevice> coreSimulatorDevice(const std::string& udid,
                                                       const std::string& developerDirectory) {
    if (!loadCoreSimulator() || !platform::isUuidText(udid))
        return std::nullopt;
    // Release is looked up before a device is asked for, so a device that could not be given back
    // is never obtained.
    const auto find = LVSIM_OPERATION(lvsim_device_find);
    const auto release = LVSIM_OPERATION(lvsim_device_release);
    if (find == nullptr || release == nullptr)
        return std::nullopt;
    lvsim_device* device = find(developerDirectory.c_str(), udid.c_str());
    if (device == nullptr)
        return std::nullopt;
    return CoreSimulatorDevice(device, release);
}

std::optional<CoreSimulatorDevice> coreSimulatorDevice(const std::string& udid) {
    // Checked here as well as in the overload, so that a bad UDID or an absent library returns
    // before Xcode::loadCurrent, which may block.
    if (!loadCoreSimulator() || !platform::isUuidText(udid))
        return std::nullopt;
    return coreSimulatorDevice(udid, Xcode::loadCurrent().developerDirectory);
}

std::optional<core::WallTime> coreSimulatorLastBoot(const CoreSimulatorDevice& device) {
    const auto state = LVSIM_OPERATION(lvsim_device_state);
    const auto lastBoot = LVSIM_OPERATION(lvsim_device_last_booted_at);
    char text[64] = {};
    // The order of these tests matters: the pointers are checked first, then the call to state
    // fills text, and only then is text compared.
    if (!device || state == nullptr || lastBoot == nullptr || state(device.get(), text, sizeof text) != 1 ||
        std::string_view(text) != "Booted") {
        return std::nullopt;
    }
    double seconds = 0;
    if (lastBoot(device.get(), &seconds) != 1)
        return std::nullopt;
    return core::WallTime(
        std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

std::vector<ScreenEntry> coreSimulatorScreens(const CoreSimulatorDevice& device) {
    const auto screens = LVSIM_OPERATION(lvsim_device_screens);
    if (!device || screens == nullptr)
        return {};
    std::vector<lvsim_screen_info> infos(16);
    const size_t count = screens(device.get(), infos.data(), infos.size());
    // The count is capped at the space offered: 3 leaves 3 entries, 20 leaves 16. The shrinking
    // matters too, since unused entries are zeroed and would pass the display_class test below as
    // screens with id 0.
    infos.resize(std::min(count, infos.size()));
    std::vector<ScreenEntry> entries;
    for (const auto& info : infos) {
        if (info.display_class != 0)
            continue;
        entries.push_back(ScreenEntry{ScreenDescriptor{device, info.screen_id}, info.screen_id});
    }
    return entries;
}

std::optional<CoreSimulatorSurface> coreSimulatorFramebuffer(const ScreenDescriptor& screen) {
    const auto framebuffer = LVSIM_OPERATION(lvsim_screen_framebuffer);
    const auto release = LVSIM_OPERATION(lvsim_surface_release);
    if (!screen.device || framebuffer == nullptr || release == nullptr)
        return std::nullopt;
    lvsim_surface* surface = framebuffer(screen.device.get(), screen.screenID);
    if (surface == nullptr)
        return std::nullopt;
    return CoreSimulatorSurface(surface, release);
}

std::optional<bool> coreSimulatorWriteScreenPNG(const ScreenDescriptor& screen, const std::string& path) {
    const auto write = LVSIM_OPERATION(lvsim_screen_write_png);
    if (write == nullptr)
        return std::nullopt;
    return screen.device && write(screen.device.get(), screen.screenID, path.c_str()) == 1;
}

namespace {

std::optional<std::string> devicePath(const CoreSimulatorDevice& device,
                                      int (*read)(lvsim_device*, char*, size_t)) {
    if (!device || read == nullptr)
        return std::nullopt;
    std::string path(4096, '\0');
    if (read(device.get(), path.data(), path.size()) != 1)
        return std::nullopt;
    // Cuts the zero-filled buffer at its first NUL, so a 12-character path leaves a string of size
    // 12. The string's own terminator bounds strlen even when the buffer is full.
    path.resize(std::strlen(path.c_str()));
    if (path.empty())
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> coreSimulatorDataPath(const CoreSimulatorDevice& device) {
    return devicePath(device, LVSIM_OPERATION(lvsim_device_data_path));
}

std::optional<std::string> coreSimulatorRuntimeRoot(const CoreSimulatorDevice& device) {
    return devicePath(device, LVSIM_OPERATION(lvsim_device_runtime_root));
}

bool coreSimulatorMemoryWarning(const CoreSimulatorDevice& device) {
    const auto warn = LVSIM_OPERATION(lvsim_device_simulate_memory_warning);
    return device && warn != nullptr && warn(device.get()) == 1;
}

void unregisterScreenCallbacks(const ScreenDescriptor& screen, const std::string& registrationUuid) {
    const auto unregister = LVSIM_OPERATION(lvsim_screen_unregister_callbacks);
    if (screen.device && unregister != nullptr)
        unregister(screen.device.get(), screen.screenID, registrationUuid.c_str());
}

std::optional<std::uint32_t> coreSimulatorScreenOrientation(const ScreenDescriptor& screen) {
    const auto orientation = LVSIM_OPERATION(lvsim_screen_ui_orientation);
    std::uint32_t value = 0;
    if (!screen.device || orientation == nullptr ||
        orientation(screen.device.get(), screen.screenID, &value) != 1)
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> coreSimulatorDarwinState(const CoreSimulatorDevice& device,
                                                      const std::string& name) {
    const auto darwinState = LVSIM_OPERATION(lvsim_device_darwin_state);
    std::uint64_t value = 0;
    if (!device || darwinState == nullptr || darwinState(device.get(), name.c_str(), &value) != 1)
        return std::nullopt;
    return value;
}

// The states do not follow the order of the turns: 2 is the half turn and 3 a single quarter, so
// computing state minus 1 would swap those two.
std::optional<int> backboardQuarterTurns(std::uint64_t state) {
    switch (state) {
        case 1:
            return 0;
        case 2:
            return 2;
        case 3:
            return 1;
        case 4:
            return 3;
        default:
            return std::nullopt;
    }
}

std::optional<int> backboardOrientation(const CoreSimulatorDevice& device) {
    const auto state = coreSimulatorDarwinState(device, "com.apple.backboardd.orientation");
    // Nothing comes back both when the state cannot be read and when it lies outside 1 to 4, such
    // as 0.
    return state ? backboardQuarterTurns(*state) : std::nullopt;
}

#undef LVSIM_OPERATION

}  // namespace lumvane::simulators
