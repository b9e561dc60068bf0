/*
 * Drives an ActivityCardObject over a ModelCore built on fake services and reads back what it
 * offers: figures, stacks, session and refusal rows, the kept-days note and the CSV export. The
 * tests put an ActivityFile into the model's activity property and call refresh with kNow before
 * they read the rows. Sessions are placed relative to kNow, so the expected counts and lengths are
 * exact. The export test also moves the fake clock, to tell the time of the press from that of the
 * last refresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/StoredSettings.h"
#include "model/ModelFakes.h"
#include "panels/ActivityCardObject.h"
#include "panels/PanelFakes.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::panels {
namespace {

using namespace std::chrono_literals;

class ActivityCardObjectTest : public ::testing::Test, protected shell::ModelWorld {
  protected:
    // ModelWorld is a base class, so it is built before this body calls services() and is
    // destroyed after the data and model members.
    ActivityCardObjectTest() {
        data = std::make_shared<shell::RegistryData>();
        model = shell::ModelCore::make(services(), data);
    }

    // Both ids are random, so repeated calls give separate sessions that share one access name. A
    // nullopt end makes a session that is still open.
    core::SessionRecord session(core::WallTime start, std::optional<core::WallTime> end) {
        return {core::Uuid::random(), core::Uuid::random(), "Ana", "Safari", "10.0.0.1", false, start, end};
    }

    static QDateTime dateOf(core::WallTime date) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    }

    std::shared_ptr<shell::RegistryData> data;
    std::shared_ptr<shell::ModelCore> model;
    NoChooser chooser;
};

TEST_F(ActivityCardObjectTest, TheFiguresCountThePeriodAndTheListsShowThirty) {
    ActivityCardObject card(model, defaults, chooser);
    card.refresh(dateOf(shell::kNow));
    // Nothing yet: zero figures, no export, the note under the sessions.
    EXPECT_EQ(card.figures()[0].toMap()["value"].toString(), "0");
    EXPECT_EQ(card.figures()[0].toMap()["label"].toString(), "sessions");
    EXPECT_EQ(card.figures()[1].toMap()["value"].toString(), "0m");
    EXPECT_FALSE(card.canExport());
    EXPECT_TRUE(card.stacks().isEmpty());
    EXPECT_EQ(card.keptDays(), "Activity is kept for 90 days on this computer.");

    // Session i starts i + 1 hours before kNow and lasts 10 minutes, so the 31 sessions lie 1 to
    // 31 hours back without overlapping. No range is set here: the card's initial one must reach
    // back that far for the figure to be 31.
    core::ActivityFile activity;
    for (int i = 0; i < 31; ++i)
        activity.sessions.push_back(session(shell::kNow - std::chrono::hours(i + 1),
                                            shell::kNow - std::chrono::hours(i + 1) + 10min));
    activity.rejections.push_back(
        {shell::kNow - 1h, "10.0.0.9", std::nullopt, core::RejectionReason::unknownToken(), std::nullopt});
    model->activity.set(activity);  // the card follows the model's copy
    card.refresh(dateOf(shell::kNow));
    EXPECT_EQ(card.figures()[0].toMap()["value"].toString(), "31");
    EXPECT_EQ(card.sessions().size(), 30);
    // One refusal takes the singular label, while zero sessions above took the plural.
    EXPECT_EQ(card.figures()[2].toMap()["label"].toString(), "refused attempt");
    EXPECT_EQ(card.rejections()[0].toMap()["device"].toString(), "Not available · 10.0.0.9");
    EXPECT_TRUE(card.canExport());

    // With nothing stored the note said 90 days; the stored 30 shows after the next refresh.
    defaults.set("activityDays", platform::DefaultsValue{std::int64_t{30}});
    card.refresh(dateOf(shell::kNow));
    EXPECT_EQ(card.keptDays(), "Activity is kept for 30 days on this computer.");
}

TEST_F(ActivityCardObjectTest, ASessionStraddlingTheStartIsListedWholeButCountedClipped) {
    ActivityCardObject card(model, defaults, chooser);
    card.setRange("today");
    // Taking the start of the day from core keeps the test on the same boundary whatever zone it
    // runs in.
    const auto midnight = core::startDate(core::ActivityRange::today, shell::kNow);
    core::ActivityFile activity;
    activity.sessions.push_back(session(midnight - 30min, midnight + 30min));
    model->activity.set(activity);
    card.refresh(dateOf(shell::kNow));
    // The session runs from 23:30 to 00:30. Its row keeps the full hour, while the total takes the
    // 30 minutes after midnight.
    EXPECT_EQ(card.sessions()[0].toMap()["length"].toString(), "1h");
    EXPECT_EQ(card.figures()[1].toMap()["value"].toString(), "30m");
}

// The CSV holds the whole period, not only the thirty listed sessions, and an open session is
// counted up to the moment of the press, not to the card's last tick.
TEST_F(ActivityCardObjectTest, TheExportHoldsTheWholePeriodAtTheMomentOfThePress) {
    PathChooser saving(folder.file("activity.csv"));
    ActivityCardObject card(model, defaults, saving);
    core::ActivityFile activity;
    for (int i = 0; i < 31; ++i)
        activity.sessions.push_back(session(shell::kNow - std::chrono::hours(i + 1),
                                            shell::kNow - std::chrono::hours(i + 1) + 10min));
    auto open = session(shell::kNow - 10min, std::nullopt);
    open.accessName = "Open Ona";
    activity.sessions.push_back(open);
    activity.rejections.push_back(
        {shell::kNow - 1h, "10.0.0.9", std::nullopt, core::RejectionReason::unknownToken(), std::nullopt});
    model->activity.set(activity);
    card.refresh(dateOf(shell::kNow));
    // The model holds 32 sessions here and the list stops at 30, so an export made from the listed
    // rows would fail the line count below.
    ASSERT_EQ(card.sessions().size(), 30);

    // No refresh follows, so the card's last date stays at kNow. The open session is 10 minutes
    // long by that date and 15 by the clock; finding 15 in the file shows that exportCSV used the
    // clock.
    clock.advance(5min);  // the owner presses the button five minutes after the card's tick
    card.exportCSV();
    // Comparing the whole vector also checks that the chooser was asked exactly once.
    EXPECT_EQ(saving.proposed, (std::vector<std::string>{"Lumvane activity.csv"}));
    EXPECT_TRUE(card.failure().isEmpty());
    const auto written = platform::readWholeFile(folder.file("activity.csv"));
    ASSERT_TRUE(written);
    std::vector<std::string> lines;
    std::istringstream text(*written);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // 31 closed sessions and the open one make 32, so 34 lines in all. A final line break adds
    // none, because getline yields no empty line after it.
    ASSERT_EQ(lines.size(), 1u + 32u + 1u);  // the header, every session, the refused attempt
    const auto openLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Open Ona") != std::string::npos;
    });
    ASSERT_NE(openLine, lines.end());
    EXPECT_NE(openLine->find(",,15,"), std::string::npos) << *openLine;  // no end, 15 minutes
}

}  // namespace
}  // namespace lumvane::panels
