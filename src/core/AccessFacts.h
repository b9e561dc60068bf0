#pragma once

#include <string>

#include "core/Uuid.h"

namespace lumvane::core {

// What the core services need to know of one of the registry's accesses. The registry makes one
// from its own access record when it calls the activity records or the notices. A plain value.
struct AccessFacts {
    Uuid id;
    std::string name;
    bool isLocal = false;  // the Mac's own access
    bool isGuest = false;  // the guest access made for agents

    // The name shown for the access: the localised guest label for the guest access, else `name`.
    std::string displayName() const;
};

}  // namespace lumvane::core
