#pragma once

namespace lumvane::shell {

// How lively the stage is at a moment; the sky of the stage window turns grey while it is off.
enum class StageMood {
    touching,  // someone touched the stage simulator less than two seconds ago
    watching,  // someone is connected, to any simulator
    idle,      // sharing is on and nobody is connected
    off,       // sharing is off
};

}  // namespace lumvane::shell
