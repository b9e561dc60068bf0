/*
 * Maps each refusal kind to a fixed text. The switch has no default, so a compiler that warns
 * about unhandled enumerators can point to a kind added without a text.
 */
#include "access/GateResult.h"

namespace lumvane::access {

std::string_view describe(GateRefusal::Kind kind) {
    switch (kind) {
        case GateRefusal::Kind::expired:
            return "expired";
        case GateRefusal::Kind::inUse:
            return "inUse";
        case GateRefusal::Kind::sharingOff:
            return "sharingOff";
        case GateRefusal::Kind::paused:
            return "paused";
        case GateRefusal::Kind::invalid:
            return "invalid";
        case GateRefusal::Kind::noSecret:
            return "noSecret";
        case GateRefusal::Kind::lockedOut:
            return "lockedOut";
        case GateRefusal::Kind::localOnly:
            return "localOnly";
        case GateRefusal::Kind::viewOnly:
            return "viewOnly";
        case GateRefusal::Kind::notLocal:
            return "notLocal";
        case GateRefusal::Kind::disconnected:
            return "disconnected";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "invalid";
}

}  // namespace lumvane::access
