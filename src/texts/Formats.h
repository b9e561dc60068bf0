#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "texts/Texts.h"

namespace lumvane::core {

// Locale-aware formats of the application's languages (ICU). Thread-safe.

// "a, b and c" / "a, b y c"; an empty list gives "".
std::string listText(const std::vector<std::string>& items, Language language);

// 12,345 / 12.345 (grouping as the language writes it).
std::string numberText(std::int64_t value, Language language);

// How a date is shown.
enum class DateStyle {
    dateOnly,     // "Dec 17, 2026" / "17 dic 2026"
    timeOnly,     // "2:15 PM" / "14:15"
    dateAndTime,  // both
};

// The date in the process's time zone.
std::string dateText(std::chrono::system_clock::time_point date, DateStyle style, Language language);

// A duration in short words: its largest unit, and the next smaller one when that is not zero
// ("1 hr, 5 min" / "1 h y 5 min"); under a minute gives seconds; zero gives "0 sec".
std::string durationText(std::chrono::seconds duration, Language language);

// Minutes as hours and minutes with abbreviated unit names, units of zero left out ("2h 5m",
// "45m"); zero gives the zero minutes ("0m").
std::string hoursAndMinutesText(std::int64_t minutes, Language language);

}  // namespace lumvane::core
