#pragma once

#include <string>

namespace lumvane::input {

// Why a command or a read of the tree was refused before it reached the simulator, with the name
// its message carries. The web layer tells the page or the agent. A plain value.
struct InputRefusal {
    enum class Kind {
        sessionEnded,  // the sender's session ended before the command or while it waited
        busy,          // a person touched the screen less than 2 s ago; `name` is theirs
        notReady,      // the screen is not known yet (no frame, no size or no point scale)
        noTree,        // the simulator's accessibility tree did not answer
        reopenApp,     // the app in front shows no elements
        elementGone,   // the element of reference `name` left, changed or lies off the screen
        refForgotten,  // reference `name` was given but is no longer kept
        unknownRef,    // reference `name` was never given
    };

    Kind kind = Kind::notReady;
    std::string name;  // the person (busy) or the reference (elementGone, refForgotten, unknownRef)

    bool operator==(const InputRefusal&) const = default;
};

}  // namespace lumvane::input
