#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Clock.h"

namespace lumvane::access {

// The date form of the stored document: ISO 8601 in UTC to whole seconds, "2026-03-01T09:30:00Z".
// Fractions of a second are dropped (rounded toward the past).
std::string isoDateText(core::WallTime date);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm" / "-hh:mm". Fractions of a
// second, other forms and impossible dates give none.
std::optional<core::WallTime> parseIsoDate(std::string_view text);

}  // namespace lumvane::access
