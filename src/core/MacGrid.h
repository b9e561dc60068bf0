#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::core {

// The grid the owner shows over the mirrored screen, as pages are told of it. A plain value.
struct MacGrid {
    std::int64_t step = 8;  // screen points between lines, 2...200
    std::string color;      // "#" and six upper-case hexadecimal digits

    bool operator==(const MacGrid&) const = default;

    // The stored grid when it is shown and its colour has a web code; none otherwise. Reads the
    // store anew each time; thread-safe.
    static std::optional<MacGrid> loadStored(const platform::Defaults& defaults);

    // {"step", "color"}.
    nlohmann::ordered_json json() const;
};

}  // namespace lumvane::core
