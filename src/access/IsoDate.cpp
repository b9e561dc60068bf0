/*
 * Converts between points in time and the ISO 8601 text of the stored document. Writing splits the
 * time into a day and a time of day. Reading checks length, separators, digits and ranges in that
 * order, each step relying on the one before, and then applies the offset to reach UTC.
 */
#include "access/IsoDate.h"

#include <chrono>
#include <cstdio>

namespace lumvane::access {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Reads exactly `count` decimal digits at `at`; -1 when one is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    // Does no bounds check: the caller must have made sure that the text reaches at + count.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string isoDateText(core::WallTime date) {
    // floor, not a cast, which would round toward zero: half a second before 1970 becomes
    // 1969-12-31T23:59:59Z. The floor to days likewise keeps the time of day from going negative.
    const auto whole = std::chrono::floor<seconds>(date);
    const auto day = std::chrono::floor<days>(whole);
    const year_month_day ymd(day);
    const std::chrono::hh_mm_ss time(whole - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<core::WallTime> parseIsoDate(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS" is 19 characters; then "Z" or "+hh:mm".
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    // The length check above makes these fixed positions valid to read.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Must come before the casts to unsigned below, which would turn a -1 into a huge number.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                             std::chrono::day(static_cast<unsigned>(day))};
    // Refuses days the month does not have, such as 2026-02-30.
    if (!ymd.ok())
        return std::nullopt;

    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z')
            return std::nullopt;
    } else {
        const char sign = text[19];
        if ((sign != '+' && sign != '-') || text[22] != ':')
            return std::nullopt;
        const int offsetHours = digits(text, 20, 2);
        const int offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" is -19800 seconds.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '+' ? 1 : -1);
    }
    const auto local =
        sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) + seconds(second);
    // Local time is ahead of UTC by the offset, so it is subtracted: 09:30 at "+02:00" is 07:30
    // UTC.
    return core::WallTime(local - seconds(offsetSeconds));
}

}  // namespace lumvane::access
