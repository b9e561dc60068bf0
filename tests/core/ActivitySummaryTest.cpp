/*
 * Turns made-up sessions and rejected connections into summaries and checks the totals, bars and
 * lists that come out, along with the calendar helpers that place day boundaries. Tests that need
 * a summary build sessions with session(), pass them to ActivitySummary::make with an explicit
 * `now`, and compare bars through expectBars. Because `now` is an argument, the outcome does not
 * depend on when the tests run. Expected values are written for Madrid local time and English
 * text, so the fixture puts both in place around each of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/ActivitySummary.h"
#include "core/LocalCalendar.h"
#include "support/LocalZone.h"

namespace lumvane::core {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testing::LocalZone;

// Gives every session a new random accessID, even when the name repeats, so a test that merges
// equal names shows that bars group by name and not by id. An empty `end` makes the session an
// open one.
SessionRecord session(std::string name, WallTime start, std::optional<WallTime> end) {
    SessionRecord record;
    record.id = Uuid::random();
    record.accessID = Uuid::random();
    record.accessName = std::move(name);
    record.browser = "Firefox";
    record.address = "192.168.1.20";
    record.start = start;
    record.end = end;
    return record;
}

struct BarRow {
    WallTime bucket;
    std::string name;
    double minutes;
};

// Compares position by position, so the order of the bars is part of what is checked. The size
// assertion leaves this helper before the loop could index past the shorter list, but the calling
// test carries on.
void expectBars(const std::vector<UsageBar>& bars, const std::vector<BarRow>& expected) {
    ASSERT_EQ(bars.size(), expected.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bars[i].bucket, expected[i].bucket);
        EXPECT_EQ(bars[i].accessName, expected[i].name);
        // Minutes are floating point, so a tiny rounding difference is allowed here, while buckets
        // and names must match exactly.
        EXPECT_NEAR(bars[i].minutes, expected[i].minutes, 1e-9);
    }
}

class ActivitySummaryTest : public ::testing::Test {
  protected:
    // The override is cleared again in the destructor, so that a test which runs later in the same
    // process does not inherit English.
    ActivitySummaryTest() { setLanguageOverride(Language::english); }
    ~ActivitySummaryTest() override { setLanguageOverride(std::nullopt); }

    // Held as a member so that the zone is set before a test body starts and stays until it ends;
    // the LocalZone::at calls in the tests name no zone themselves.
    LocalZone zone_{"Europe/Madrid"};
};

TEST_F(ActivitySummaryTest, SessionIsSplitIntoLocalHours) {
    const WallTime now = LocalZone::at(2026, 3, 5, 15);
    const auto summary = ActivitySummary::make(
        {session("Ana", LocalZone::at(2026, 3, 5, 10, 30), LocalZone::at(2026, 3, 5, 12))}, {},
        ActivityRange::today, now);
    // From 10:30 to 12:00 is 90 minutes, or 5400 s: 30 minutes fall in the hour of 10 and 60 in
    // the hour of 11. Ending exactly at 12:00 adds no empty bar for the hour of 12.
    EXPECT_DOUBLE_EQ(summary.usedSeconds, 5400);
    expectBars(summary.bars,
               {{LocalZone::at(2026, 3, 5, 10), "Ana", 30}, {LocalZone::at(2026, 3, 5, 11), "Ana", 60}});
}

TEST_F(ActivitySummaryTest, RangesStartAtLocalMidnights) {
    const WallTime now = LocalZone::at(2026, 3, 5, 15, 20);
    EXPECT_EQ(startDate(ActivityRange::today, now), LocalZone::at(2026, 3, 5, 0));
    // Today counts as one of the days: 27 February to 5 March is seven days, and 4 February to 5
    // March is thirty.
    EXPECT_EQ(startDate(ActivityRange::week, now), LocalZone::at(2026, 2, 27, 0));
    EXPECT_EQ(startDate(ActivityRange::month, now), LocalZone::at(2026, 2, 4, 0));
}

TEST_F(ActivitySummaryTest, SessionsAtTheRangeStart) {
    const WallTime now = LocalZone::at(2026, 3, 5, 15);
    const WallTime midnight = LocalZone::at(2026, 3, 5, 0);
    const auto endedBefore = session("Before", midnight - hours(2), midnight - minutes(1));
    const auto endedAtStart = session("AtStart", midnight - hours(2), midnight);
    // The range start is inclusive for a session's end. One that ended at 23:59 is dropped, while
    // one that ended at midnight is listed, yet adds no seconds and no bar because none of its
    // time lies inside the range.
    const auto summary = ActivitySummary::make({endedBefore, endedAtStart}, {}, ActivityRange::today, now);
    ASSERT_EQ(summary.sessions.size(), 1u);
    EXPECT_EQ(summary.sessions[0].accessName, "AtStart");
    EXPECT_EQ(summary.usedSeconds, 0);
    EXPECT_TRUE(summary.bars.empty());
    EXPECT_EQ(countSessionsToday({endedBefore, endedAtStart}, now), 1);
}

TEST_F(ActivitySummaryTest, OpenSessionFromThreeDaysAgo) {
    const WallTime now = LocalZone::at(2026, 3, 5, 2, 30);
    const auto open = session("Ana", LocalZone::at(2026, 3, 2, 23), std::nullopt);

    const auto week = ActivitySummary::make({open}, {}, ActivityRange::week, now);
    // An open session is measured up to `now`: 1 h on 2 March, 24 h on each of the next two days
    // and 2.5 h on 5 March make 51.5 h. The week range uses one bucket per day.
    EXPECT_DOUBLE_EQ(week.usedSeconds, 51.5 * 3600);
    expectBars(week.bars, {{LocalZone::at(2026, 3, 2, 0), "Ana", 60},
                           {LocalZone::at(2026, 3, 3, 0), "Ana", 1440},
                           {LocalZone::at(2026, 3, 4, 0), "Ana", 1440},
                           {LocalZone::at(2026, 3, 5, 0), "Ana", 150}});

    const auto today = ActivitySummary::make({open}, {}, ActivityRange::today, now);
    // The same session is now cut off at today's midnight, which leaves 2.5 h, and the buckets are
    // hours instead of days.
    EXPECT_DOUBLE_EQ(today.usedSeconds, 2.5 * 3600);
    expectBars(today.bars, {{LocalZone::at(2026, 3, 5, 0), "Ana", 60},
                            {LocalZone::at(2026, 3, 5, 1), "Ana", 60},
                            {LocalZone::at(2026, 3, 5, 2), "Ana", 30}});
    EXPECT_EQ(countSessionsToday({open}, now), 1);
}

TEST_F(ActivitySummaryTest, BarsShareNamesAndSortByCodePoint) {
    const WallTime now = LocalZone::at(2026, 3, 5, 15);
    const WallTime ten = LocalZone::at(2026, 3, 5, 10);
    const auto summary = ActivitySummary::make(
        {
            session("ana", ten, ten + minutes(10)),
            session("Zoe", ten + minutes(5), ten + minutes(15)),
            session("ana", ten + minutes(20), ten + minutes(25)),
            // The same name once with a composed and once with a combining accent.
            session("Jos\u00E9", ten, ten + minutes(1)),
            session("Jose\u0301", ten, ten + minutes(2)),
        },
        {}, ActivityRange::today, now);
    // Both spellings of the accented name fold into the composed form, 1 + 2 = 3 minutes, and the
    // two "ana" sessions add up to 10 + 5 = 15. Within one bucket capitals come before small
    // letters, so "Zoe" precedes "ana".
    expectBars(summary.bars, {{ten, "Jos\u00E9", 3}, {ten, "Zoe", 10}, {ten, "ana", 15}});
}

TEST_F(ActivitySummaryTest, ListsAreNewestFirstAndStable) {
    const WallTime now = LocalZone::at(2026, 3, 5, 15);
    const WallTime ten = LocalZone::at(2026, 3, 5, 10);
    const auto summary = ActivitySummary::make(
        {session("first", ten, ten + minutes(5)), session("later", ten + hours(1), std::nullopt),
         session("second", ten, ten + minutes(5))},
        {{ten - hours(30), "10.0.0.1", "old", std::nullopt, std::nullopt},
         {ten, "10.0.0.2", "a", std::nullopt, std::nullopt},
         {ten + hours(1), "10.0.0.3", "b", std::nullopt, std::nullopt}},
        ActivityRange::today, now);
    // "first" and "second" start at the same moment and keep their input order behind the newer
    // "later". The rejection from 30 hours before ten o'clock falls on the previous day, so two of
    // the three remain.
    ASSERT_EQ(summary.sessions.size(), 3u);
    EXPECT_EQ(summary.sessions[0].accessName, "later");
    EXPECT_EQ(summary.sessions[1].accessName, "first");
    EXPECT_EQ(summary.sessions[2].accessName, "second");
    ASSERT_EQ(summary.rejections.size(), 2u);
    EXPECT_EQ(summary.rejections[0].address, "10.0.0.3");
    EXPECT_EQ(summary.rejections[1].address, "10.0.0.2");
}

TEST_F(ActivitySummaryTest, DaysOfClockChangesAreOneBucket) {
    struct Case {
        int month;
        int day;
        double minutes;
    };
    // In Madrid the day in March lasts 23 hours, 1380 minutes, and the one in October 25 hours,
    // 1500 minutes. Adding a fixed 24 hours to midnight would miss the next midnight in both
    // cases, and a day would spill into a second bar or end early.
    for (const auto& c : {Case{3, 29, 23 * 60}, Case{10, 25, 25 * 60}}) {
        SCOPED_TRACE(c.month);
        const WallTime start = LocalZone::at(2026, c.month, c.day, 0);
        const WallTime end = LocalZone::at(2026, c.month, c.day + 1, 0);
        EXPECT_EQ(dayInterval(start + hours(12)).end, end);
        const auto summary =
            ActivitySummary::make({session("Ana", start, end)}, {}, ActivityRange::week, end + hours(1));
        expectBars(summary.bars, {{start, "Ana", c.minutes}});
    }
}

TEST_F(ActivitySummaryTest, RepeatedHourGivesTwoHourBuckets) {
    // 25 October 2026: the clocks go back from 03:00 to 02:00 in Madrid.
    const WallTime start = LocalZone::at(2026, 10, 25, 1, 30);
    const WallTime firstTwo = LocalZone::at(2026, 10, 25, 2, 0, 1);
    // Both instants read 02:00 on a local clock but lie one real hour apart, so the second is
    // reached by adding elapsed time.
    const WallTime secondTwo = firstTwo + hours(1);
    const WallTime end = secondTwo + minutes(90);
    const auto summary =
        ActivitySummary::make({session("Ana", start, end)}, {}, ActivityRange::today, end + hours(1));
    // The session lasts 180 real minutes: 30 before the first 02:00, 60 in each of the two hours
    // that read 02, and 30 after 03:00.
    expectBars(summary.bars, {{LocalZone::at(2026, 10, 25, 1), "Ana", 30},
                              {firstTwo, "Ana", 60},
                              {secondTwo, "Ana", 60},
                              {secondTwo + hours(1), "Ana", 30}});
    // Two bars with the same name and the same clock reading still need different ids, which works
    // because the id is built from the instant.
    EXPECT_NE(summary.bars[1].id(), summary.bars[2].id());
}

TEST(LocalCalendarTest, DayWhoseMidnightIsSkippedBeginsAtTheChange) {
    // 4 November 2018: São Paulo moved its clocks from 00:00 to 01:00.
    LocalZone zone("America/Sao_Paulo");
    const WallTime noon = LocalZone::at(2018, 11, 4, 12);
    const WallTime change = WallTime(std::chrono::seconds(1'541'300'400));  // 03:00 UTC
    // Midnight does not exist on this day, so its start is the first instant that does. The second
    // just before it belongs to 3 November, whose interval must end at that same instant, leaving
    // no gap or overlap.
    EXPECT_EQ(startOfDay(noon), change);
    EXPECT_EQ(startDate(ActivityRange::today, noon), change);
    EXPECT_EQ(dayInterval(change - std::chrono::seconds(1)).end, change);
}

TEST_F(ActivitySummaryTest, DurationTextCountsWholeMinutes) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Minutes are cut off, not rounded: 119 s gives "1m". A zero minute part is left out after
    // whole hours, and NaN reads as zero.
    for (const auto& c :
         {Case{59, "0m"}, Case{119, "1m"}, Case{3600, "1h"}, Case{3900, "1h 5m"}, Case{std::nan(""), "0m"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(durationText(c.seconds), c.text);
    }
    // A value far beyond any integer type must still give some text; which text is left open.
    EXPECT_FALSE(durationText(1e300).empty());
}

TEST_F(ActivitySummaryTest, BarIdentityHoldsBucketAndName) {
    const UsageBar bar{WallTime(std::chrono::milliseconds(1'772'719'200'500)), "Ana", 1};
    // The 500 ms left after the whole seconds are written as nine digits of fraction, followed by
    // the name. The bar's minutes play no part in its identity.
    EXPECT_EQ(bar.id(), "1772719200.500000000-Ana");
}

}  // namespace
}  // namespace lumvane::core
