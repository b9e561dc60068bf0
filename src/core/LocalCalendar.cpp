#include "core/LocalCalendar.h"

#include <ctime>

namespace lumvane::core {
namespace {

std::time_t wholeSeconds(WallTime date) {
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

WallTime fromSeconds(std::time_t seconds) {
    return WallTime(std::chrono::seconds(seconds));
}

std::tm localParts(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

// A local date as one ordered number, 20260305 for 5 March 2026.
long dayNumber(const std::tm& parts) {
    return (parts.tm_year + 1900L) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

long dayNumberAt(std::time_t seconds) {
    return dayNumber(localParts(seconds));
}

// The first second whose local date is `day` or later, found between `low` (earlier) and `high`
// (that day or later).
std::time_t firstSecondOf(long day, std::time_t low, std::time_t high) {
    while (high - low > 1) {
        const std::time_t middle = low + (high - low) / 2;
        (dayNumberAt(middle) >= day ? high : low) = middle;
    }
    return high;
}

// The first moment of the local date year-month-day; month and day may lie outside their ranges
// and are carried over as the calendar does.
std::time_t firstMomentOf(int year, int month, int day) {
    // Noon exists on every day, so it gives the date the carried-over values name.
    std::tm noon{};
    noon.tm_year = year;
    noon.tm_mon = month;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    std::mktime(&noon);
    const long wanted = dayNumber(noon);

    std::tm midnight = noon;
    midnight.tm_hour = 0;
    midnight.tm_isdst = -1;
    const std::time_t guess = std::mktime(&midnight);
    // Where the clocks skip midnight, the guess may land an hour off on either side of the change.
    if (dayNumberAt(guess) < wanted)
        return firstSecondOf(wanted, guess, guess + 2 * 86400);
    if (dayNumberAt(guess - 1) >= wanted)
        return firstSecondOf(wanted, guess - 2 * 86400, guess);
    return guess;
}

}  // namespace

WallTime startOfDay(WallTime date, int daysBack) {
    const std::tm parts = localParts(wholeSeconds(date));
    return fromSeconds(firstMomentOf(parts.tm_year, parts.tm_mon, parts.tm_mday - daysBack));
}

DateInterval hourInterval(WallTime date) {
    const std::time_t seconds = wholeSeconds(date);
    const std::tm parts = localParts(seconds);
    const std::time_t start = seconds - parts.tm_min * 60 - parts.tm_sec;
    return {fromSeconds(start), fromSeconds(start + 3600)};
}

DateInterval dayInterval(WallTime date) {
    const std::tm parts = localParts(wholeSeconds(date));
    return {fromSeconds(firstMomentOf(parts.tm_year, parts.tm_mon, parts.tm_mday)),
            fromSeconds(firstMomentOf(parts.tm_year, parts.tm_mon, parts.tm_mday + 1))};
}

}  // namespace lumvane::core
