#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/AppLogEntries.h"

namespace lumvane::apps {
namespace {

AppLogLine line(std::string message) {
    return AppLogLine{"2026-12-14 18:27:07.123456+0100", "Default", "", std::move(message)};
}

// An app log holding the entries numbered 1 to `count`.
AppLogEntries entriesUpTo(std::size_t count) {
    AppLogEntries entries;
    entries.append(std::vector<AppLogLine>(count, line("m")));
    return entries;
}

std::pair<std::int64_t, std::int64_t> range(const AppLogBatch& batch) {
    if (batch.entries.empty())
        return {0, 0};
    return {batch.entries.front().sequence, batch.entries.back().sequence};
}

TEST(AppLogEntries, BatchesTakeTheWindowOfTheNewestFiveThousandAtAThousandAPoll) {
    struct Case {
        const char* name;
        std::size_t appended;
        std::int64_t after;
        std::pair<std::int64_t, std::int64_t> sequences;
        std::int64_t next;
        bool isRestarted;
    };
    const Case cases[] = {
        {"from the start of 5,500", 5500, 0, {501, 1500}, 1500, false},
        {"the next poll of 5,500", 5500, 1500, {1501, 2500}, 2500, false},
        {"the last ones", 5500, 5000, {5001, 5500}, 5500, false},
        {"nothing new", 5500, 5500, {0, 0}, 5500, false},
        {"6,001 keeps 1,002 to 6,001", 6001, 10, {1002, 2001}, 2001, false},
        {"past what exists restarts", 20, 9999, {1, 20}, 20, true},
        {"past an empty log restarts at 0", 0, 5, {0, 0}, 0, true},
        {"a negative number is 0", 20, -3, {1, 20}, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto batch = entriesUpTo(c.appended).batch(c.after);
        EXPECT_EQ(range(batch), c.sequences);
        EXPECT_EQ(batch.next, c.next);
        EXPECT_EQ(batch.isRestarted, c.isRestarted);
    }
}

TEST(AppLogEntries, TrimmingKeepsTheNewestFiveThousandAndNumbersGoOnAcrossAClear) {
    auto entries = entriesUpTo(6000);
    EXPECT_EQ(entries.entries().size(), 6000U);
    entries.append({line("one more")});
    ASSERT_EQ(entries.entries().size(), 5000U);
    EXPECT_EQ(entries.entries().front().sequence, 1002);
    EXPECT_EQ(entries.entries().back().message, "one more");

    entries.clear();
    entries.append({line("the next app's first")});
    EXPECT_EQ(entries.entries().front().sequence, 6002);
    EXPECT_EQ(entries.nextSequence(), 6003);
}

TEST(AppLogEntries, AnEntryTakesTheTimeOfDayTheLoweredLevelAndAtMostFourThousandCharacters) {
    AppLogEntries entries;
    std::string long_;
    for (int i = 0; i < 5000; ++i)
        long_ += "é";
    entries.append({AppLogLine{"2026-12-14 18:27:07.123456+0100", "Error", "network", long_},
                    AppLogLine{"2026-12-14", "Default", "", "short stamp"}});
    const auto& first = entries.entries()[0];
    EXPECT_EQ(first.time, "18:27:07.123");
    EXPECT_EQ(first.level, "error");
    EXPECT_EQ(first.category, "network");
    EXPECT_EQ(first.message.size(), 8000U);  // 4,000 two-byte characters
    EXPECT_EQ(entries.entries()[1].time, "");
    EXPECT_EQ(entries.entries()[1].level, "default");
}

TEST(AppLogLine, OnlyObjectsWithTheRequiredTextsDecode) {
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    };
    const Case cases[] = {
        {"complete", R"({"timestamp":"t","messageType":"Info","category":"c","eventMessage":"m"})", true},
        {"without a category", R"({"timestamp":"t","messageType":"Info","eventMessage":"m"})", true},
        {"without a message", R"({"timestamp":"t","messageType":"Info"})", false},
        {"a number for the type", R"({"timestamp":"t","messageType":3,"eventMessage":"m"})", false},
        {"not JSON", "{Filtering the log data", false},
        {"an array", "[1]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppLogLine::decode(c.text).has_value(), c.decodes);
    }
    EXPECT_EQ(AppLogLine::decode(cases[1].text)->category, "");
}

TEST(AppLogBatch, TheAppIsLeftOutWithoutOne) {
    AppLogBatch batch;
    batch.next = 7;
    EXPECT_EQ(batch.json().dump(), R"({"entries":[],"next":7,"isRestarted":false})");
    batch.app = "Notes";
    EXPECT_EQ(batch.json().dump(), R"({"app":"Notes","entries":[],"next":7,"isRestarted":false})");
}

}  // namespace
}  // namespace lumvane::apps
