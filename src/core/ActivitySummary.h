#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/ActivityFile.h"
#include "texts/Texts.h"

namespace lumvane::core {

// The periods the activity card summarises, in the order the card lists them.
enum class ActivityRange {
    today,  // since the start of today
    week,   // the last 7 calendar days, today included
    month,  // the last 30 calendar days, today included
};
inline constexpr ActivityRange kActivityRanges[] = {ActivityRange::today, ActivityRange::week,
                                                    ActivityRange::month};

// The first moment of the range at `now`, in the local calendar.
WallTime startDate(ActivityRange range, WallTime now);
// "Today", "Last 7 days", "Last 30 days".
LocalizedText summaryText(ActivityRange range);

// One bar of the usage chart: the minutes that the sessions of one access name spent inside one
// local hour (today) or day (week, month). A plain value.
struct UsageBar {
    WallTime bucket;  // the start of the hour or day
    std::string accessName;
    double minutes = 0;

    // The bucket's seconds since 1970 with their fraction, "-", and the access name.
    std::string id() const;

    bool operator==(const UsageBar&) const = default;
};

// What the activity card shows of one range at one moment, computed from a copy of the activity
// log. Pure; a plain value.
struct ActivitySummary {
    std::vector<SessionRecord> sessions;      // those reaching into the range, newest start first
    std::vector<RejectionRecord> rejections;  // those inside the range, newest first
    double usedSeconds = 0;                   // session time inside the range; overlaps add up
    std::vector<UsageBar> bars;               // by bucket, then by access name in code-point order

    // `sessions` and `rejections` in stored order; open sessions count up to `now`.
    static ActivitySummary make(const std::vector<SessionRecord>& sessions,
                                const std::vector<RejectionRecord>& rejections, ActivityRange range,
                                WallTime now);
};

// The whole minutes of `seconds` (cut toward zero) as hours and minutes in the current language,
// units of zero left out. Not finite: zero minutes; beyond the 64-bit range: its nearest end.
std::string durationText(double seconds);

// How many sessions end (open ones: `now`) at or after the start of today.
std::int64_t countSessionsToday(const std::vector<SessionRecord>& sessions, WallTime now);

}  // namespace lumvane::core
