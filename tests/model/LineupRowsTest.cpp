/*
 * Checks how a stage lineup is flattened into sidebar rows, and when a touch counts as recent. A
 * lineup is made from booted simulators, the people present and a record of which simulator is
 * shown to whom. Its rows come out as family groups, each followed by its simulators and their
 * watchers, with people who watch none of them in a last group. The rows are compared first as
 * text and then field by field.
 */
#include <gtest/gtest.h>

#include "model/LineupRows.h"
#include "model/ModelFixtures.h"

namespace lumvane::shell {
namespace {

using simulators::SimulatorFamily;

// Each row as "kind: title", the way the sidebar lists them.
std::vector<std::string> outline(const std::vector<LineupRow>& rows) {
    // Indexed by the numeric value of the row's kind, so the order here must match the order of
    // that enumeration.
    static const char* const kinds[] = {"group", "simulator", "person", "none"};
    std::vector<std::string> lines;
    for (const auto& row : rows)
        lines.push_back(std::string(kinds[static_cast<int>(row.kind)]) + ": " + row.title);
    return lines;
}

TEST(LineupRows, EveryFamilyHasItsSectionAndTheSimulatorOffSectionComesLast) {
    InEnglish english;
    const auto ana = aPresence(anAccess(1, "Ana"), "ana-browser");
    const auto eva = aPresence(anAccess(2, "Eva"), "eva-browser");
    const auto off = aPresence(anAccess(3, "Olga"), "olga-browser");
    FakeChoices choices;
    const auto ipad = aSimulator("P", "iPad Air", SimulatorFamily::iPad);
    const auto mini = aSimulator("M", "iPad mini", SimulatorFamily::iPad);
    // Ana and Eva are shown the iPad Air. Olga has no entry, which is what puts her in the last
    // group.
    choices.shown = {{holderFor(ana.access, ana.lease), ipad}, {holderFor(eva.access, eva.lease), ipad}};

    struct Case {
        const char* name;
        StageLineup lineup;
        std::vector<std::string> rows;
    };
    // An empty family keeps its heading with a placeholder row, while the "Simulator off" group
    // appears only when somebody belongs in it. The input order is not the row order: the mini is
    // passed first but listed after the iPad Air.
    const Case cases[] = {
        {"nothing booted",
         StageLineup::empty(),
         {"group: iPhone", "none: No iPhone booted", "group: iPad", "none: No iPad booted",
          "group: Apple Watch", "none: No Apple Watch booted"}},
        {"only iPads, one of them watched, somebody elsewhere",
         StageLineup::make({mini, ipad}, {ana, off, eva}, choices),
         {"group: iPhone", "none: No iPhone booted", "group: iPad", "simulator: iPad Air", "person: Ana",
          "person: Eva", "simulator: iPad mini", "group: Apple Watch", "none: No Apple Watch booted",
          "group: Simulator off", "person: Olga"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outline(lineupRows(c.lineup)), c.rows);
    }

    const auto rows = lineupRows(StageLineup::make({mini, ipad}, {ana, off, eva}, choices));
    // Rows 0 to 2 are the iPhone group, its placeholder and the iPad group, so row 3 is the iPad
    // Air, rows 4 and 5 its two watchers and row 6 the mini.
    EXPECT_EQ(rows[3].simulatorID, "P");
    EXPECT_EQ(rows[3].detail, "iOS 18.2");
    EXPECT_EQ(rows[3].family, "iPad");
    EXPECT_EQ(rows[3].connected, 2);
    EXPECT_EQ(rows[6].connected, 0);  // nobody watches the mini
    EXPECT_EQ(rows[4].presence, ana);
    EXPECT_FALSE(rows[4].isElsewhere);
    EXPECT_TRUE(rows.back().isElsewhere);
    EXPECT_EQ(rows.back().presence, off);
}

TEST(LineupRows, ATouchIsRecentForLessThanTwoSecondsOnWhicheverSimulator) {
    using std::chrono::milliseconds;
    struct Case {
        std::optional<core::WallTime> lastTouch;
        std::optional<std::string> device;
        bool touching;
    };
    // The limit is exclusive: 1900 ms ago is recent and exactly 2000 ms ago is not. A time
    // slightly in the future counts as recent, and the touched device makes no difference.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {kNow - milliseconds(1900), "A", true},
        {kNow - milliseconds(1900), "another simulator", true},
        {kNow - milliseconds(2000), "A", false},
        {kNow + milliseconds(500), "A", true},  // a touch the clock dates just ahead
    };
    for (const auto& c : cases) {
        auto lease = aLease("browser");
        lease.lastTouch = c.lastTouch;
        lease.lastTouchDeviceID = c.device;
        SCOPED_TRACE(c.lastTouch ? (c.lastTouch->time_since_epoch() - kNow.time_since_epoch()).count() : 0);
        EXPECT_EQ(touchedRecently(lease, kNow), c.touching);
    }
}

}  // namespace
}  // namespace lumvane::shell
