#pragma once

namespace lumvane::platform {

// The words of a device's input, shared by the runtime protocol and the devices.

// Where a finger is in its touch.
enum class TouchPhase {
    Start,     // the finger comes down
    Position,  // the finger moves
    End,       // the finger lifts
};

// The screen edge a touch starts from; an edge touch belongs to the system (the home gesture).
enum class TouchEdge {
    None,    // an ordinary touch
    Top,     // from the top edge
    Left,    // from the left edge
    Bottom,  // from the bottom edge
    Right,   // from the right edge
};

// A quarter turn of the device.
enum class Turn {
    Left,   // counter-clockwise
    Right,  // clockwise
};

}  // namespace lumvane::platform
