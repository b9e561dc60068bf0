#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"

namespace lumvane::core {

// Dates as the stored document writes them: ISO 8601 in UTC to whole seconds,
// "2026-03-01T09:30:00Z". Fractions of seconds are dropped (toward the past).
std::string isoDateText(WallTime date);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm"/"-hh:mm"; none for any other
// form (fractions of seconds included) and for a date the clock cannot hold (after 2262 or
// before 1677).
std::optional<WallTime> parseIsoDate(std::string_view text);

// Whole seconds since 1970, rounded toward the past.
std::int64_t unixSeconds(WallTime date);

}  // namespace lumvane::core
