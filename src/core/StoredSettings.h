#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace lumvane::core
