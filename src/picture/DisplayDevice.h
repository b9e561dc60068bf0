#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/SurfaceView.h"

namespace lumvane::picture {

// How a read of a surface went.
enum class SurfaceRead {
    Intact,  // the picture stayed whole while it was read
    Reused,  // the writer reused the picture meanwhile: read it again
    Failed,  // the surface cannot be read (an unknown pixel format, no pixels)
};

// One framebuffer surface of a simulator screen. Thread-safe; the display reads it on its strand.
class DisplaySurface {
  public:
    virtual ~DisplaySurface() = default;

    // The change seed: it moves whenever a new picture is written, and only then.
    virtual std::uint32_t seed() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Calls `read` with the newest complete picture; the pixels are valid only during the call.
    // `Reused` when the writer reused the picture while it was read: what `read` made of it is
    // then garbage.
    virtual SurfaceRead read(const std::function<void(const SurfaceView&)>& read) const = 0;
};

using DisplaySurfaceRef = std::shared_ptr<DisplaySurface>;

// What the simulator framework calls back for one screen. Each callback may run on any thread;
// the display posts it onto its own strand.
struct ScreenCallbacks {
    std::function<void()> frame;                             // a new picture is in the surface
    std::function<void(DisplaySurfaceRef)> surfacesChanged;  // the screen's surface was replaced
};

// One booted simulator as a display reads it: its screens, their surfaces and orientations, and
// its callback registrations. `SimulatorDisplay` makes the real one over the simulator framework;
// tests give their own. Thread-safe; blocking (each call may ask the runtime's service).
class DisplayDevice {
  public:
    virtual ~DisplayDevice() = default;

    // The numbers of the device's screens, in the framework's order; fixed when it was made.
    virtual const std::vector<int>& screenNumbers() const = 0;
    // The screen's framebuffer surface, or none.
    virtual DisplaySurfaceRef framebuffer(int screen) = 0;
    // The screen's raw interface orientation value (1 to 4), or none.
    virtual std::optional<std::uint32_t> interfaceOrientation(int screen) = 0;
    // The device orientation in quarter turns, or none.
    virtual std::optional<int> deviceQuarterTurns() = 0;
    // Registers `callbacks` for the screen under `registration`; false when the framework offers
    // no registration (the display's timer alone then reads the screen).
    virtual bool registerCallbacks(int screen, const std::string& registration,
                                   ScreenCallbacks callbacks) = 0;
    // Ends the registration; once this returns no callback of it starts any more.
    virtual void unregisterCallbacks(int screen, const std::string& registration) = 0;
};

}  // namespace lumvane::picture
