#pragma once

#include <string>

namespace lumvane::core {

// A client's browser label and network address: who held an access when another was refused, or
// who was disconnected by a pause. The access registry uses this same value. A plain value.
struct Device {
    std::string browser;
    std::string address;

    bool operator==(const Device&) const = default;
};

}  // namespace lumvane::core
