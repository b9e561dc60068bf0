/*
 * Connects the display to the simulator framework, whose operations are looked up by name at run
 * time and may be absent. Framebuffers, whether asked for or handed over by a callback, pass
 * through wrapSurface(), which refuses one that lacks an operation. Callbacks reach a
 * heap-allocated Registration through a raw pointer, so the device keeps each accepted one in a
 * map under mutex_ and ends it at the framework before freeing it. The screen list is fixed at
 * construction and is read without the lock.
 */
#include "picture/CoreSimulatorDisplayDevice.h"

#include "platform/simulator/SimulatorClient.h"
#include "simulators/SimulatorScreen.h"

namespace lumvane::picture {
namespace {

// Gives null when the lookup finds nothing, so each result is checked before it is called.
template <typename F>
F operation(const char* name) {
    return reinterpret_cast<F>(simulators::coreSimulatorOperation(name));
}
// Takes both the type and the looked-up name from one declaration, so the two cannot drift apart.
// decltype does not evaluate its operand, so the function itself need not be linked.
#define DISPLAY_OPERATION(name) operation<decltype(&::name)>(#name)

constexpr std::uint32_t kBGRA = 0x42475241;

// A framebuffer read in place: the newest complete picture is read while the writer may fill
// another slot, and the read is checked afterwards against the slot's reuse.
class CoreSimulatorSurface final : public DisplaySurface {
  public:
    explicit CoreSimulatorSurface(simulators::CoreSimulatorSurface surface)
        : surface_(std::move(surface)),
          width_(DISPLAY_OPERATION(lvsim_surface_width)),
          height_(DISPLAY_OPERATION(lvsim_surface_height)),
          stride_(DISPLAY_OPERATION(lvsim_surface_bytes_per_row)),
          pixelFormat_(DISPLAY_OPERATION(lvsim_surface_pixel_format)),
          seed_(DISPLAY_OPERATION(lvsim_surface_seed)),
          lock_(DISPLAY_OPERATION(lvsim_surface_lock)),
          unlock_(DISPLAY_OPERATION(lvsim_surface_unlock)) {}

    // The other methods call these pointers unchecked, so this must hold before the surface is
    // handed out; wrapSurface() checks it.
    bool complete() const {
        return width_ && height_ && stride_ && pixelFormat_ && seed_ && lock_ && unlock_;
    }

    std::uint32_t seed() const override { return seed_(surface_.get()); }
    int width() const override { return static_cast<int>(width_(surface_.get())); }
    int height() const override { return static_cast<int>(height_(surface_.get())); }

    SurfaceRead read(const std::function<void(const SurfaceView&)>& read) const override {
        SurfaceView pixels;
        pixels.width = width();
        pixels.height = height();
        pixels.stride = static_cast<int>(stride_(surface_.get()));
        // Checked before locking, so a refusal leaves nothing to unlock. A pixel takes four bytes:
        // a width of 100 needs a stride of at least 400.
        if (pixelFormat_(surface_.get()) != kBGRA || pixels.width <= 0 || pixels.height <= 0 ||
            pixels.stride < pixels.width * 4)
            return SurfaceRead::Failed;
        std::uint64_t token = 0;
        pixels.bytes = static_cast<const std::uint8_t*>(lock_(surface_.get(), &token));
        if (pixels.bytes == nullptr)
            return SurfaceRead::Failed;
        read(pixels);
        // The token from the lock lets the unlock tell whether the slot was reused. Only a result
        // of 1 vouches for what `read` saw, so the verdict comes after the pixels were used.
        return unlock_(surface_.get(), token) == 1 ? SurfaceRead::Intact : SurfaceRead::Reused;
    }

  private:
    const simulators::CoreSimulatorSurface surface_;
    decltype(&lvsim_surface_width) width_;
    decltype(&lvsim_surface_height) height_;
    decltype(&lvsim_surface_bytes_per_row) stride_;
    decltype(&lvsim_surface_pixel_format) pixelFormat_;
    decltype(&lvsim_surface_seed) seed_;
    decltype(&lvsim_surface_lock) lock_;
    decltype(&lvsim_surface_unlock) unlock_;
};

}  // namespace

// The target of one registration's callbacks. The framework calls the executor and the callbacks
// on its reader thread, which ends before the registration is let go.
struct CoreSimulatorDisplayDevice::Registration {
    ScreenCallbacks callbacks;

    // The display's callbacks only post onto its strand, so they run right on the reader thread.
    static void execute(void* /*queue*/, lvsim_work work, void* argument) { work(argument); }
    static void frame(void* context) {
        if (const auto& call = static_cast<Registration*>(context)->callbacks.frame)
            call();
    }
    // A missing or unreadable surface reaches the handler as an empty reference, so the handler
    // must expect one.
    static void surfacesChanged(void* context, lvsim_surface* surface) {
        const auto release = DISPLAY_OPERATION(lvsim_surface_release);
        DisplaySurfaceRef wrapped;
        if (surface != nullptr && release != nullptr)
            wrapped = wrapSurface(simulators::CoreSimulatorSurface(surface, release));
        if (const auto& call = static_cast<Registration*>(context)->callbacks.surfacesChanged)
            call(std::move(wrapped));
    }
    static void propertiesChanged(void*) {}
};

CoreSimulatorDisplayDevice::CoreSimulatorDisplayDevice(simulators::CoreSimulatorDevice device,
                                                       std::vector<simulators::ScreenEntry> screens)
    : device_(std::move(device)), screens_(std::move(screens)), numbers_([this] {
          // Reads the member, because the parameter has been moved from. This relies on screens_
          // being declared before numbers_.
          std::vector<int> numbers;
          for (const auto& entry : screens_)
              numbers.push_back(static_cast<int>(entry.id));
          return numbers;
      }()) {}

CoreSimulatorDisplayDevice::~CoreSimulatorDisplayDevice() {
    std::map<std::pair<int, std::string>, std::unique_ptr<Registration>> open;
    {
        std::scoped_lock lock(mutex_);
        open.swap(registrations_);
    }
    // Runs without the mutex, since ending a registration can block. The targets stay alive in
    // `open` until the loop is through, so a callback still running keeps a valid context.
    for (const auto& [key, registration] : open) {
        if (const auto* screen = descriptor(key.first))
            simulators::unregisterScreenCallbacks(*screen, key.second);
    }
}

// The pointer leads into screens_, which is const, so it stays valid without a lock for as long as
// the device lives.
const simulators::ScreenDescriptor* CoreSimulatorDisplayDevice::descriptor(int screen) const {
    for (const auto& entry : screens_) {
        if (entry.id == screen)
            return &entry.descriptor;
    }
    return nullptr;
}

DisplaySurfaceRef CoreSimulatorDisplayDevice::wrapSurface(simulators::CoreSimulatorSurface surface) {
    auto wrapped = std::make_shared<CoreSimulatorSurface>(std::move(surface));
    if (!wrapped->complete())
        return nullptr;
    return wrapped;
}

DisplaySurfaceRef CoreSimulatorDisplayDevice::framebuffer(int screen) {
    const auto* found = descriptor(screen);
    if (found == nullptr)
        return nullptr;
    auto surface = simulators::coreSimulatorFramebuffer(*found);
    return surface ? wrapSurface(std::move(*surface)) : nullptr;
}

std::optional<std::uint32_t> CoreSimulatorDisplayDevice::interfaceOrientation(int screen) {
    const auto* found = descriptor(screen);
    return found ? simulators::coreSimulatorScreenOrientation(*found) : std::nullopt;
}

std::optional<int> CoreSimulatorDisplayDevice::deviceQuarterTurns() {
    return simulators::backboardOrientation(device_);
}

bool CoreSimulatorDisplayDevice::registerCallbacks(int screen, const std::string& registration,
                                                   ScreenCallbacks callbacks) {
    const auto* found = descriptor(screen);
    const auto registerCallbacks = DISPLAY_OPERATION(lvsim_screen_register_callbacks);
    if (found == nullptr || registerCallbacks == nullptr)
        return false;
    // On the heap, so that the address given to the framework stays the same when ownership moves
    // into the map.
    auto target = std::make_unique<Registration>(Registration{std::move(callbacks)});
    // Static, so the table outlives this call.
    static constexpr lvsim_screen_callbacks kCallbacks{&Registration::frame, &Registration::surfacesChanged,
                                                       &Registration::propertiesChanged};
    if (registerCallbacks(found->device.get(), found->screenID, registration.c_str(), &Registration::execute,
                          nullptr, &kCallbacks, target.get()) != 1)
        return false;
    // The framework ended an earlier registration of the same name when it took this one.
    std::unique_ptr<Registration> replaced;
    std::scoped_lock lock(mutex_);
    // `replaced` is declared before the lock and therefore destroyed after it, so the old handlers
    // and what they captured are freed outside the mutex.
    replaced = std::exchange(registrations_[{screen, registration}], std::move(target));
    return true;
}

void CoreSimulatorDisplayDevice::unregisterCallbacks(int screen, const std::string& registration) {
    const auto* found = descriptor(screen);
    if (found == nullptr)
        return;
    // Must come before the erase: until the registration has ended, the framework may still call
    // through the target that the map owns.
    simulators::unregisterScreenCallbacks(*found, registration);
    std::scoped_lock lock(mutex_);
    registrations_.erase({screen, registration});
}

}  // namespace lumvane::picture
