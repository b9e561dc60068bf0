#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "picture/DisplayDevice.h"
#include "simulators/CoreSimulator.h"

namespace lumvane::picture {

// A booted simulator as the display reads it, through the simulator framework's bridge: its
// surfaces are read in place (no copy of the full framebuffer), and callback registrations call
// back on the framework's own threads. Thread-safe; every call is blocking.
class CoreSimulatorDisplayDevice final : public DisplayDevice {
  public:
    // `screens` as the bridge listed them for `device`. Requires: `screens` is not empty.
    CoreSimulatorDisplayDevice(simulators::CoreSimulatorDevice device,
                               std::vector<simulators::ScreenEntry> screens);
    // Ends the registrations still open.
    ~CoreSimulatorDisplayDevice() override;

    const std::vector<int>& screenNumbers() const override { return numbers_; }
    DisplaySurfaceRef framebuffer(int screen) override;
    std::optional<std::uint32_t> interfaceOrientation(int screen) override;
    std::optional<int> deviceQuarterTurns() override;
    bool registerCallbacks(int screen, const std::string& registration, ScreenCallbacks callbacks) override;
    void unregisterCallbacks(int screen, const std::string& registration) override;

    // A surface of the framework as the display reads it; none when the framework lacks an
    // operation the reading needs.
    static DisplaySurfaceRef wrapSurface(simulators::CoreSimulatorSurface surface);

  private:
    struct Registration;

    const simulators::ScreenDescriptor* descriptor(int screen) const;

    const simulators::CoreSimulatorDevice device_;
    const std::vector<simulators::ScreenEntry> screens_;
    const std::vector<int> numbers_;
    std::mutex mutex_;
    // Guarded by mutex_. Each lives until its registration ended, since the framework's threads
    // call back through it until then.
    std::map<std::pair<int, std::string>, std::unique_ptr<Registration>> registrations_;
};

}  // namespace lumvane::picture
