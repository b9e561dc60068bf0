/*
 * Converts between wall-clock times and ISO 8601 text, working in whole UTC seconds both ways.
 * Parsing checks the fixed positions first, then the digits and ranges, then the zone, and builds
 * the time last.
 */
#include "core/IsoDate.h"

#include <cstdio>
#include <ctime>

namespace lumvane::core {
namespace {

// Accepts digits only, so a sign or blank inside a field fails. The caller makes sure that at +
// length lies within the text.
std::optional<int> number(std::string_view text, size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::int64_t unixSeconds(WallTime date) {
    // Floor matters before 1970: half a second before the epoch gives -1, where plain truncation
    // would give 0.
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

std::string isoDateText(WallTime date) {
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds(date));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<WallTime> parseIsoDate(std::string_view text) {
    // The length test comes first so that the fixed positions can be read; 20 is the 19 characters
    // up to the seconds plus at least one for the zone.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
    const auto hour = number(text, 11, 2), minute = number(text, 14, 2), second = number(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    const auto zone = text.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
            return std::nullopt;
        const auto hours = number(zone, 1, 2), minutes = number(zone, 4, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59)
            return std::nullopt;
        // The offset is local time minus UTC, so it is subtracted below: 09:30 at "+02:00" gives
        // 7200 and becomes 07:30 UTC.
        offset = (*hours * 3600 + *minutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    std::tm parts{};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC whatever the process's time zone, which mktime would apply.
    const std::int64_t seconds = static_cast<std::int64_t>(::timegm(&parts)) - offset;
    // The clock counts in fine steps and ends in 2262: a later (or much earlier) date would wrap
    // around and read back as another one.
    constexpr std::int64_t kLimit =
        std::chrono::duration_cast<std::chrono::seconds>(WallTime::duration::max()).count() - 1;
    if (seconds > kLimit || seconds < -kLimit)
        return std::nullopt;
    return WallTime(std::chrono::seconds(seconds));
}

}  // namespace lumvane::core
