/*
 * Computes what the activity card shows from plain lists of sessions and refusals.
 * ActivitySummary::make cuts both lists to the range, sorts them newest first, sums the session
 * time and spreads it over hour or day bars through tallySession and BarTally. The `now` that the
 * caller passes both fixes the range and ends the open sessions, so one summary rests on a single
 * moment.
 */
#include "core/ActivitySummary.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "core/LocalCalendar.h"
#include "texts/CoreTexts.h"
#include "texts/Formats.h"

namespace lumvane::core {
namespace {

WallTime endOrNow(const SessionRecord& session, WallTime now) {
    return session.end.value_or(now);
}

// Keeps the fraction of a second; the result is negative when `to` lies before `from`.
double secondsBetween(WallTime from, WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// The canonically composed form, so that names written with combining marks and with composed
// letters share their bars and sort alike.
std::string composed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU fails, the name is used as it stands: its bar remains, and only the merging of
    // spellings is lost.
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Minutes per bucket and composed name; the first spelling of a name is the one shown. UTF-8 byte
// order is code-point order, so the map's order is the bars' order.
class BarTally {
  public:
    void add(WallTime bucket, const std::string& name, double minutes) {
        // try_emplace leaves an existing bar alone, so a second spelling adds only its minutes.
        // Since make tallies the newest session first, the newest spelling in a bucket is the one
        // shown.
        auto [entry, isNew] = bars_.try_emplace({bucket, composed(name)}, UsageBar{bucket, name, 0});
        entry->second.minutes += minutes;
    }

    std::vector<UsageBar> bars() const {
        std::vector<UsageBar> out;
        out.reserve(bars_.size());
        for (const auto& entry : bars_)
            out.push_back(entry.second);
        return out;
    }

  private:
    std::map<std::pair<WallTime, std::string>, UsageBar> bars_;
};

// Splits the part of a session inside the range at the bucket borders. By hour, 10:50 to 12:10
// gives 10 minutes to 10:00, 60 to 11:00 and 10 to 12:00.
void tallySession(BarTally& tally, const SessionRecord& session, WallTime rangeStart, WallTime now,
                  bool byHour) {
    WallTime cursor = std::max(session.start, rangeStart);
    const WallTime stop = endOrNow(session, now);
    while (cursor < stop) {
        const DateInterval bucket = byHour ? hourInterval(cursor) : dayInterval(cursor);
        // The loop advances only because the bucket's end lies after the cursor; an interval that
        // ended at the cursor would never let it finish.
        const WallTime stepEnd = std::min(stop, bucket.end);
        tally.add(bucket.start, session.accessName, secondsBetween(cursor, stepEnd) / 60);
        cursor = stepEnd;
    }
}

}  // namespace

WallTime startDate(ActivityRange range, WallTime now) {
    switch (range) {
        case ActivityRange::today:
            return startOfDay(now);
        case ActivityRange::week:
            // Six days back plus today make the 7 days; the month likewise takes 29 plus today.
            return startOfDay(now, 6);
        case ActivityRange::month:
            return startOfDay(now, 29);
    }
    return startOfDay(now);
}

LocalizedText summaryText(ActivityRange range) {
    switch (range) {
        case ActivityRange::today:
            return texts::activity_summary_msg_today();
        case ActivityRange::week:
            return texts::activity_summary_msg_week();
        case ActivityRange::month:
            return texts::activity_summary_msg_month();
    }
    return texts::activity_summary_msg_today();
}

std::string UsageBar::id() const {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(bucket.time_since_epoch()).count();
    const auto whole = nanoseconds / 1'000'000'000 - (nanoseconds % 1'000'000'000 < 0 ? 1 : 0);
    const auto fraction = nanoseconds - whole * 1'000'000'000;
    char number[48];
    // The fraction is padded to nine digits: 1,050,000,000 ns gives 1.050000000, where an unpadded
    // 50000000 would read as 1.5.
    std::snprintf(number, sizeof number, "%lld.%09lld", static_cast<long long>(whole),
                  static_cast<long long>(fraction));
    return std::string(number) + "-" + accessName;
}

ActivitySummary ActivitySummary::make(const std::vector<SessionRecord>& sessions,
                                      const std::vector<RejectionRecord>& rejections, ActivityRange range,
                                      WallTime now) {
    const WallTime rangeStart = startDate(range, now);
    ActivitySummary summary;
    // The end decides, however early the session began. One that ended exactly at the range start
    // is listed but adds no time and no bar.
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(summary.sessions),
                 [&](const SessionRecord& session) { return endOrNow(session, now) >= rangeStart; });
    // Stable, so sessions with equal starts keep their stored order.
    std::stable_sort(summary.sessions.begin(), summary.sessions.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.start > b.start; });
    std::copy_if(rejections.begin(), rejections.end(), std::back_inserter(summary.rejections),
                 [&](const RejectionRecord& record) { return record.date >= rangeStart; });
    std::stable_sort(summary.rejections.begin(), summary.rejections.end(),
                     [](const RejectionRecord& a, const RejectionRecord& b) { return a.date > b.date; });

    BarTally tally;
    for (const auto& session : summary.sessions) {
        // Only the part inside the range counts: for today, a session from 23:30 yesterday to
        // 00:30 adds 1,800 s.
        summary.usedSeconds += secondsBetween(std::max(session.start, rangeStart), endOrNow(session, now));
        tallySession(tally, session, rangeStart, now, range == ActivityRange::today);
    }
    summary.bars = tally.bars();
    return summary;
}

std::string durationText(double seconds) {
    const double minutes = std::trunc(seconds / 60);
    std::int64_t whole = 0;
    // Converting a double that the integer cannot hold is undefined behaviour, so NaN and infinity
    // leave `whole` at 0 and other values are clamped before the cast.
    if (std::isfinite(minutes)) {
        // 2^63 as a double; the largest double below it converts exactly.
        constexpr double kLimit = 9'223'372'036'854'775'808.0;
        // The tests differ because 2^63 itself does not fit while -2^63 does.
        whole = minutes >= kLimit   ? std::numeric_limits<std::int64_t>::max()
                : minutes < -kLimit ? std::numeric_limits<std::int64_t>::min()
                                    : static_cast<std::int64_t>(minutes);
    }
    return hoursAndMinutesText(whole, currentLanguage());
}

// The end decides here too, so a session that began yesterday and ran past midnight counts. This
// is the test make applies for today, so the number equals the length of that list.
std::int64_t countSessionsToday(const std::vector<SessionRecord>& sessions, WallTime now) {
    const WallTime today = startOfDay(now);
    return std::count_if(sessions.begin(), sessions.end(),
                         [&](const SessionRecord& session) { return endOrNow(session, now) >= today; });
}

}  // namespace lumvane::core
