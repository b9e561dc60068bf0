/*
 * Checks which icon, title and detail StageHeadline::choose picks for a given situation. The
 * conditions are ranked: a missing simulator beats everything, then sharing being off, then a
 * touch, then watchers, and last an empty stage. Several rows make more than one condition true to
 * show which one wins.
 */
#include <gtest/gtest.h>

#include "model/ModelFixtures.h"
#include "model/StageHeadline.h"

namespace lumvane::shell {
namespace {

class StageHeadlineTest : public ::testing::Test {
  protected:
    InEnglish english_;
    // Each connected 1 h 5 min before now.
    const Presence mac_ = aPresence(aLocalAccess(1), "mac");
    const Presence ana_ = aPresence(anAccess(2, "Ana"), "a");
    const Presence guest_ = aPresence(aGuestAccess(3), "g");
    const Presence bea_ = aPresence(anAccess(4, "Bea"), "b");
};

TEST_F(StageHeadlineTest, ChoosesTheFirstCaseThatHolds) {
    using Presences = std::vector<Presence>;
    struct Case {
        const char* name;
        bool hasSimulator;
        bool isSharing;
        Presences presences;
        std::optional<Presence> touching;
        // Separates an empty stage from an empty house: the hint to create a link appears only
        // when nobody is connected anywhere.
        bool isAnyoneConnected;
        StageHeadline expected;
    };
    const StageHeadline nobodyCanGetIn{"lock", "Nobody can get in", "Choose Share Again to let people in."};
    // With sharing off, only the Mac's own access counts, so Ana together with the Mac gives one
    // watcher and Ana alone gives none. A single person's detail is the browser and connection
    // time, while several watchers are listed by name. A toucher keeps their own detail and the
    // rest are counted: three presences less Ana make "2 more", even though Ana is not first in
    // the list. A toucher missing from the presences is ignored, so Bea's touch leaves Ana as a
    // watcher.
    const Case cases[] = {
        {"noSimulatorWhateverElse",
         false,
         true,
         {ana_},
         ana_,
         true,
         {"iphone.slash", "No simulator is running", "Boot a simulator to share it."}},
        {"offWithOnlyVisitors", true, false, {ana_, bea_}, std::nullopt, true, nobodyCanGetIn},
        {"offIgnoresAVisitorsTouch", true, false, {ana_}, ana_, true, nobodyCanGetIn},
        {"offCountsTheMacsOwnAccess",
         true,
         false,
         {ana_, mac_},
         std::nullopt,
         true,
         {"eye", "1 watching, with This Mac", "Safari · 1h 5m"}},
        {"onWithNobodyAnywhere",
         true,
         true,
         {},
         std::nullopt,
         false,
         {"person.2.slash", "Nobody connected", "Create a link with Share."}},
        {"onWithSomeoneOnAnotherSimulator",
         true,
         true,
         {},
         std::nullopt,
         true,
         {"person.2.slash", "Nobody connected", std::nullopt}},
        {"oneWatcher",
         true,
         true,
         {ana_},
         std::nullopt,
         true,
         {"eye", "1 watching, with Ana", "Safari · 1h 5m"}},
        {"severalWatchersAsAList",
         true,
         true,
         {ana_, guest_, bea_},
         std::nullopt,
         true,
         {"eye", "3 watching, with Ana", "Ana, Guest, and Bea"}},
        {"touchingAlone", true, true, {ana_}, ana_, true, {"hand.tap", "Ana is touching", "Safari · 1h 5m"}},
        {"touchingWithTwoOthers",
         true,
         true,
         {guest_, ana_, bea_},
         ana_,
         true,
         {"hand.tap", "Ana is touching", "Safari · 1h 5m and 2 more"}},
        {"touchingSomeoneNotOnTheStage",
         true,
         true,
         {ana_},
         bea_,
         true,
         {"eye", "1 watching, with Ana", "Safari · 1h 5m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current time is passed in, which keeps the "1h 5m" in the expected details
        // independent of the clock.
        EXPECT_EQ(StageHeadline::choose(c.hasSimulator, c.isSharing, c.presences, c.touching,
                                        c.isAnyoneConnected, kNow),
                  c.expected);
    }
}

}  // namespace
}  // namespace lumvane::shell
