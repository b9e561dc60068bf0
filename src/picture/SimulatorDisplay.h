#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "exec/TaskGroup.h"
#include "picture/Display.h"
#include "picture/DisplayDevice.h"

namespace asio {
class io_context;
}

namespace lumvane::core {
class BlockingPool;
}

namespace lumvane::simulators {
class ScreenNotes;
class XcodeLookup;
}  // namespace lumvane::simulators

namespace lumvane::picture {

// Reads one booted simulator's screen and turns each new framebuffer picture into a
// `DisplayFrame`: at most 30 a second on a 1/30 s grid, skipped while the surface's change seed
// stands still, scaled to the frame size, compared byte for byte with the last delivered picture
// and tagged with the screen's turns. A 250 ms tick re-reads the orientations and the seed, so that
// still pictures are reported while the runtime is silent, and on a device with several screens
// follows the screen the system lights.
//
// Thread rule: its state lives on its own strand ("simulator-display") of the io_context it was
// given; start() and close() only post there, and both handlers run there. The runtime's
// callbacks, the tick and the retries are posted there holding the display weakly: once the owner
// lets the display go, nothing of it runs, and once it is closed its handlers are never called.
class SimulatorDisplay final : public Display, public std::enable_shared_from_this<SimulatorDisplay> {
  public:
    // Gives the active display's number of a simulator with several screens, or nothing. Blocking.
    using ActiveDisplayAsker = std::function<std::optional<int>(const std::string& udid)>;

    // What the display works with. The references are borrowed and must outlive the display and
    // every piece of its work (the owner stops the io_context and the pool after its displays).
    struct Services {
        asio::io_context& context;             // runs the display's strand and timers
        core::BlockingPool& blocking;          // the blocking steps of opening, and the device tool
        simulators::ScreenNotes& screenNotes;  // where the display notes the screen it reads
        const core::Clock& clock;              // elapsed-time decisions, on its monotonic side
        ActiveDisplayAsker askActiveDisplay;   // which screen the system has lit; never empty
        // Told the delay of every retry the display schedules; none in the application.
        std::function<void(std::chrono::nanoseconds)> retryScheduledForTest;
        // The selected Xcode, whose device set the display reads; none only for displays made over
        // a device of the caller's.
        simulators::XcodeLookup* xcode = nullptr;
        // Where the display's questions to the device tool run, so that the owner waits for them
        // before the pools and the Xcode they use go; none: a group of the display's own, which
        // lets a question still asked at its end finish alone (tests and tools).
        core::TaskGroup* questions = nullptr;
    };

    // Services with the real clock, the Xcode's device set and its device tool as the asker.
    static Services services(asio::io_context& context, core::BlockingPool& blocking,
                             simulators::ScreenNotes& screenNotes, simulators::XcodeLookup& xcode,
                             core::TaskGroup* questions = nullptr);

    // Opens the display of the simulator: counts its screens, asks which one the system has lit
    // when it has several, and makes the display; each step runs in the background on
    // `services.blocking`. None when the runtime does not know the simulator or offers no screen
    // for it (logged).
    static asio::awaitable<std::shared_ptr<SimulatorDisplay>> open(std::string deviceID, Services services);

    // Makes the display of the simulator, reading screen `wanted` when the simulator has it (else
    // its first), and notes that screen. None as for open(). Blocking: never on a cooperative or
    // main thread. Requires: `services.xcode`.
    static std::shared_ptr<SimulatorDisplay> make(const std::string& deviceID, std::optional<int> wanted,
                                                  Services services);
    // The same over a device of the caller's. Requires: `device` lists at least one screen.
    static std::shared_ptr<SimulatorDisplay> make(std::string deviceID, std::unique_ptr<DisplayDevice> device,
                                                  std::optional<int> wanted, Services services);

    // How many screens the runtime offers for the simulator in that Xcode's device set; 0 when it
    // does not know it. Blocking.
    static int countScreens(const std::string& deviceID, simulators::XcodeLookup& xcode);

    // Takes the handlers and starts reading, on the strand; the current picture is delivered at
    // once. A start while the display runs keeps the first handlers.
    void start(FrameHandler handler, StillHandler stillHandler) override;
    // Stops reading, on the strand: the handlers go, the callbacks end, the note is removed; then
    // `completion` runs there, also when the display never started.
    void close(core::UniqueFunction<void()> completion) override;

    // Ends a registration and removes the note of a display let go without a close.
    ~SimulatorDisplay() override;

    struct State;
    // Use make().
    SimulatorDisplay(std::unique_ptr<State> state);

  private:
    void startOnStrand(FrameHandler handler, StillHandler stillHandler);
    void closeOnStrand();
    void registerCallbacks();
    void adoptSurface(DisplaySurfaceRef surface);
    void startTimer();
    void armTimer();
    void tick();
    void handleFrame();
    void scheduleRetry(std::chrono::nanoseconds delay);
    void cancelRetry();
    void callStill();
    void surfacesChanged(DisplaySurfaceRef surface);
    void watchOtherScreens();
    void switchScreen(std::optional<int> number);

    std::unique_ptr<State> state_;
};

}  // namespace lumvane::picture
