#pragma once

#include <cstdint>

#include "base/Result.h"

namespace lumvane::simulators {

// Why HID work failed.
enum class HIDFailure {
    noInput,       // no HID connection can be opened: no driver, or the device framework lacks operations
    noScreen,      // the simulator's device did not show up
    unavailable,   // the device framework refused or did not answer in time
    sessionEnded,  // the sender's session ended meanwhile
};

// One key or button: a HID usage page and usage. Page 7 is the keyboard; every other page a button.
struct HIDKey {
    std::uint32_t page = 0;
    std::uint32_t usage = 0;
    bool operator==(const HIDKey&) const = default;
};

// The edge a touch starts from; none for ordinary touches.
enum class ScreenEdge {
    none,    // an ordinary touch
    top,     // from the top edge
    left,    // from the left edge
    bottom,  // from the bottom edge (the home indicator)
    right,   // from the right edge
};

// The phase of one finger event.
enum class TouchPhase {
    start,     // the finger goes down
    position,  // it moves
    end,       // it lifts
};

// An open HID connection to one simulator. Used from one simulator's serial input queue.
class SimulatorHID {
  public:
    virtual ~SimulatorHID() = default;

    // One finger event at (across, down), fractions of the screen in use from its top left.
    // Fails with unavailable.
    virtual core::Status<HIDFailure> sendTouch(TouchPhase phase, ScreenEdge edge, double across,
                                               double down) = 0;
    // One key or button transition. Fails with unavailable.
    virtual core::Status<HIDFailure> sendKey(HIDKey key, bool isDown) = 0;
    // Ends the group of events on every part that took events since its last barrier.
    virtual void flush() = 0;
};

}  // namespace lumvane::simulators
