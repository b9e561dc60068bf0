/*
 * Tests the data behind the activity card without loading a view: usage bars turned into stacked
 * series, the limit on listed sessions, and CSV text saved through a FileChooser. The pivot and
 * list tests pass values in and compare the results. The export tests share a temporary folder, a
 * chooser whose answer is set before exportCSV, and a vector that collects the log lines. They
 * check the file on disk together with the exporter's csv and failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ActivityCsv.h"
#include "panels/ActivityExport.h"
#include "panels/ActivityPivot.h"
#include "support/LocalZone.h"
#include "support/TempFolder.h"

namespace lumvane::panels {
namespace {

using core::ActivityRange;
using core::UsageBar;
using lumvane::testing::LocalZone;
using namespace std::chrono_literals;

TEST(ActivityPivotTest, AccessesStackInOneBucketAndEveryBucketFromFirstToLastIsACategory) {
    LocalZone zone("Europe/Madrid");
    // Madrid's clocks do not change between 5 and 7 March, so each added 24h lands on a local
    // midnight again.
    const auto day = LocalZone::at(2026, 3, 5, 0, 0);
    const auto pivot = ActivityPivot::make({{day, "Ana", 30}, {day, "Ben", 15}, {day + 48h, "Ana", 10}},
                                           ActivityRange::week);
    // The 6th has no bar but still gets a bucket, and both series hold a 0 for it. Each series
    // thus has one value per bucket, in the same order.
    ASSERT_EQ(pivot.buckets, (std::vector{day, day + 24h, day + 48h}));
    ASSERT_EQ(pivot.series.size(), 2u);
    EXPECT_EQ(pivot.series[0], (ActivityPivot::Series{"Ana", {30, 0, 10}}));
    EXPECT_EQ(pivot.series[1], (ActivityPivot::Series{"Ben", {15, 0, 0}}));
    // The stacks are 30 + 15 = 45, 0 and 10. The tallest single bar would be 30.
    EXPECT_EQ(pivot.highestStack(), 45);

    // Today counts in hours.
    const auto hourly =
        ActivityPivot::make({{day + 9h, "Ana", 5}, {day + 11h, "Ana", 7}}, ActivityRange::today);
    EXPECT_EQ(hourly.buckets, (std::vector{day + 9h, day + 10h, day + 11h}));
    EXPECT_EQ(ActivityPivot::make({}, ActivityRange::month), ActivityPivot{});
}

TEST(ActivityPivotTest, ThirtyOneSessionsAreCountedAndThirtyListed) {
    const auto now = LocalZone::at(2026, 3, 5, 12, 0);
    std::vector<core::SessionRecord> sessions;
    // Session 0 runs from 11:50 to 11:55 and session 30 from 06:50 to 06:55, so all 31 fall on the
    // day of now and the summary keeps them.
    for (int i = 0; i < 31; ++i)
        sessions.push_back({core::Uuid::random(), core::Uuid::random(), "Ana", "Safari", "10.0.0.1", false,
                            now - std::chrono::minutes(10 * (i + 1)),
                            now - std::chrono::minutes(10 * i + 5)});
    const auto summary = core::ActivitySummary::make(sessions, {}, ActivityRange::today, now);
    EXPECT_EQ(summary.sessions.size(), 31u);
    const auto listed = listedRows(summary.sessions);
    ASSERT_EQ(listed.size(), 30u);
    EXPECT_EQ(listed.front().start, now - 10min);  // newest first: the 30 that started last
}

// Gives back whatever answer holds. Until a test sets it, that is nullopt, which counts as a
// cancelled panel.
class FakeChooser final : public FileChooser {
  public:
    std::optional<std::string> answer;
    std::vector<std::string> proposed;
    std::optional<std::string> chooseSaveFile(const std::string& proposedName) override {
        proposed.push_back(proposedName);
        return answer;
    }
};

class ActivityExportTest : public ::testing::Test {
  protected:
    // The proposed name and the log line are compared with English texts. The override outlasts
    // the fixture, so the destructor clears it for the tests that follow.
    ActivityExportTest() { core::setLanguageOverride(core::Language::english); }
    ~ActivityExportTest() override { core::setLanguageOverride(std::nullopt); }

    // Binary mode keeps \r\n as two bytes on every platform, so the comparison is byte for byte.
    static std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    lumvane::testing::TempFolder folder;
    FakeChooser chooser;
    std::vector<std::string> logged;
    // Declared last because it is built from chooser and its callback appends to logged; both must
    // exist before it and outlive it.
    ActivityExport exporter{chooser, [this](const std::string& line) { logged.push_back(line); }};
};

TEST_F(ActivityExportTest, TheFileHoldsTheTextsUtf8BytesWithoutAByteOrderMark) {
    // The text mixes \r\n with a bare \n to show that line ends are not changed. The literal is
    // split before "ez" because a hex escape swallows each hex digit that follows, and e is one.
    const std::string text =
        "Kind,Access\r\n\"Session\",\"Jos\xC3\xA9 \xC3\x91u\xC3\xB1"
        "ez\"\n";
    chooser.answer = folder.file("activity.csv");
    exporter.exportCSV({text});
    EXPECT_EQ(read(folder.file("activity.csv")), text);
    EXPECT_EQ(chooser.proposed, std::vector<std::string>{"Lumvane activity.csv"});
    EXPECT_EQ(exporter.csv(), std::nullopt);
    EXPECT_EQ(exporter.failure(), std::nullopt);
    EXPECT_TRUE(logged.empty());
}

TEST_F(ActivityExportTest, CancelWritesNothingAndAFailureLogsOnceAndWaitsForItsDismissal) {
    exporter.exportCSV({"a\n"});
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(exporter.failure(), std::nullopt);

    // A path is chosen this time, but its folder does not exist, so the write itself fails.
    chooser.answer = folder.file("missing/activity.csv");
    exporter.exportCSV({"a\n"});
    ASSERT_EQ(logged.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(logged[0].rfind("could not export the activity: ", 0), 0u);
    ASSERT_TRUE(exporter.failure().has_value());
    EXPECT_EQ(exporter.csv(), std::nullopt);
    exporter.dismissFailure();
    EXPECT_EQ(exporter.failure(), std::nullopt);

    // A save into a folder that refuses writing leaves the old file whole.
    const auto kept = folder.file("kept.csv");
    std::ofstream(kept) << "old";
    // Without write permission no file can be created in the folder, yet kept.csv itself stays
    // writable. The expected failure therefore rests on the save creating a new file there instead
    // of overwriting the old one in place.
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    chooser.answer = kept;
    exporter.exportCSV({"new"});
    // The permission has to come back before the later save, which creates a file in the same
    // folder.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_EQ(read(kept), "old");
        EXPECT_EQ(logged.size(), 2u);
        exporter.dismissFailure();
    }

    // A later success is silent.
    chooser.answer = folder.file("later.csv");
    // The count so far is 2, or 1 as root, where the save above succeeds, so the check below
    // compares with this value.
    const auto before = logged.size();
    exporter.exportCSV({"b\n"});
    EXPECT_EQ(read(folder.file("later.csv")), "b\n");
    EXPECT_EQ(logged.size(), before);
    EXPECT_EQ(exporter.failure(), std::nullopt);
}

}  // namespace
}  // namespace lumvane::panels
