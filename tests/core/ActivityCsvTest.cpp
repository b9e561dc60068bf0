#include <gtest/gtest.h>

#include "core/ActivityCsv.h"
#include "support/LocalZone.h"

namespace lumvane::core {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using testing::LocalZone;

TEST(CsvFieldTest, QuotesAndGuardsAgainstFormulas) {
    struct Case {
        const char* text;
        const char* field;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"Ana", "\"Ana\""},
        {"=SUM(A1:A9)", "\"'=SUM(A1:A9)\""},
        {"+34 600", "\"'+34 600\""},
        {"-1", "\"'-1\""},
        {"@home", "\"'@home\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"\nx", "\"'\nx\""},
        {"\uFF1Dx", "\"'\uFF1Dx\""},  // full-width equals sign
        {"\uFF0Bx", "\"'\uFF0Bx\""},  // full-width plus sign
        {"\uFF0Dx", "\"'\uFF0Dx\""},  // full-width hyphen-minus
        {"\uFF20x", "\"'\uFF20x\""},  // full-width commercial at
        {"a=b", "\"a=b\""},
        {" =x", "\" =x\""},
        {"\uFF1Ex", "\"\uFF1Ex\""},  // a neighbour of the full-width forms
        {"say \"hi\", then go", "\"say \"\"hi\"\", then go\""},
        {"=\"x\"", "\"'=\"\"x\"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(csvField(c.text), c.field);
    }
}

class ActivityCsvTest : public ::testing::Test {
  protected:
    ActivityCsvTest() { setLanguageOverride(Language::english); }
    ~ActivityCsvTest() override { setLanguageOverride(std::nullopt); }
};

TEST_F(ActivityCsvTest, WritesSessionsThenRefusals) {
    LocalZone zone("Europe/Madrid");
    const WallTime start = LocalZone::at(2026, 3, 5, 14, 7) + seconds(9);
    SessionRecord closed{Uuid::random(), Uuid::random(), "=Team \"A\"", "Safari",
                         "192.168.1.20", false,          start,         start + seconds(119)};
    SessionRecord open{Uuid::random(), Uuid::random(),      "Ana",       "Firefox, 120", "10.0.0.5",
                       false,          start + minutes(10), std::nullopt};
    const RejectionRecord inUse{start + minutes(20), "10.0.0.7", "Ana",
                                RejectionReason::inUse({"Safari", "192.168.1.20"}), "Chrome"};
    const RejectionRecord bare{start + std::chrono::hours(4), "fe80::1", std::nullopt, std::nullopt,
                               std::nullopt};
    const WallTime now = start + minutes(70) + seconds(59);

    EXPECT_EQ(activityCSVText(now, {closed, open}, {inUse, bare}),
              "Kind,Access,Browser,Address,Start,End,Minutes,Reason\n"
              "\"Session\",\"'=Team \"\"A\"\"\",\"Safari\",\"192.168.1.20\","
              "2026-03-05T14:07:09+01:00,2026-03-05T14:09:08+01:00,1,\n"
              "\"Session\",\"Ana\",\"Firefox, 120\",\"10.0.0.5\",2026-03-05T14:17:09+01:00,,60,\n"
              "\"Refused attempt\",\"Ana\",\"Chrome\",\"10.0.0.7\",2026-03-05T14:27:09+01:00,,,"
              "\"In use by Safari at 192.168.1.20\"\n"
              "\"Refused attempt\",\"Unknown link\",\"Not available\",\"fe80::1\","
              "2026-03-05T18:07:09+01:00,,,\"Not available\"\n");
}

TEST_F(ActivityCsvTest, DatesAndMinutesAtTheEdges) {
    struct Case {
        const char* zone;
        const char* date;
    };
    const WallTime start = WallTime(seconds(1'772'719'629)) + std::chrono::milliseconds(900);
    for (const auto& c :
         {Case{"UTC", "2026-03-05T14:07:09Z"}, Case{"America/St_Johns", "2026-03-05T10:37:09-03:30"},
          Case{"Asia/Kathmandu", "2026-03-05T19:52:09+05:45"}}) {
        SCOPED_TRACE(c.zone);
        LocalZone zone(c.zone);
        // An end before the start gives a negative count, cut toward zero.
        const SessionRecord backwards{Uuid::random(), Uuid::random(),     "A", "B", "C", false,
                                      start,          start - seconds(61)};
        const std::string text = activityCSVText(start, {backwards}, {});
        EXPECT_NE(text.find(std::string(",") + c.date + ","), std::string::npos) << text;
        EXPECT_NE(text.find(",-1,\n"), std::string::npos) << text;
    }
}

TEST_F(ActivityCsvTest, NothingToExportIsTheHeaderLine) {
    EXPECT_EQ(activityCSVText(WallTime{}, {}, {}), "Kind,Access,Browser,Address,Start,End,Minutes,Reason\n");
}

}  // namespace
}  // namespace lumvane::core
