#pragma once

#include <cstdint>
#include <string_view>

#include "core/GridColor.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::core {

// Readers of the owner's stored settings that the core services consult each time they need them.
// Each reads the given store anew and never fails. Thread-safe.

// "activityDays": 30 or 365 as stored, anything else (missing, another number, not an integer) 90.
std::int64_t storedActivityDays(const platform::Defaults& defaults);

// "idleMinutes": 5, 15, 30 or 60 as stored, anything else 10.
std::int64_t storedIdleMinutes(const platform::Defaults& defaults);

// Whether notices of a kind are on: the Boolean stored under the kind's key ("notifiesOnConnect",
// "notifiesOnRejection", ...), or true when nothing, or something other than a Boolean, is stored.
bool isNoticeKindOn(std::string_view kindKey, const platform::Defaults& defaults);

// The owner's grid over the mirrored screen, as stored.
struct StoredGridSettings {
    bool showsGrid = false;
    std::int64_t step = 8;
    GridColor color = GridColor::red;

    bool operator==(const StoredGridSettings&) const = default;
};

// The smallest and largest distance between grid lines, in screen points.
inline constexpr std::int64_t kGridStepMin = 2;
inline constexpr std::int64_t kGridStepMax = 200;

// "gridStep" clamped to 2...200; 8 when missing or not an integer.
std::int64_t storedGridStep(const platform::Defaults& defaults);
// Stores `step` clamped to 2...200 under "gridStep".
void storeGridStep(platform::Defaults& defaults, std::int64_t step);
// "gridColor": the colour of that exact raw value, red for anything else.
GridColor storedGridColor(const platform::Defaults& defaults);
// Stores the colour's raw value under "gridColor".
void storeGridColor(platform::Defaults& defaults, GridColor color);
// "showsGrid" (a stored Boolean, else false), the step and the colour as read above.
StoredGridSettings readStoredGrid(const platform::Defaults& defaults);

}  // namespace lumvane::core
