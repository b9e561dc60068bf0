/*
 * Feeds hand-built accesses, sessions and expiry times to the inspector card functions and
 * compares the lists, counts and titles they return. The larger tests run a table of cases over
 * one fixture: the accesses test changes only the stage device from case to case, the sessions
 * test only the present time and the language. Tests that depend on dates set up a LocalZone
 * first, because midnight and the printed hour follow the local zone. Expected texts are written
 * out in English and Spanish, so a change of wording, plural or date format fails here.
 */
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "stage/InspectorCards.h"
#include "support/LocalZone.h"

namespace lumvane::stage {
namespace {

using shell::anAccess;
using shell::aSimulator;
using std::chrono::hours;
using std::chrono::minutes;

// The name is derived from the number, so fixedTo(2, "A") is the "Link 2" expected below. An
// access left without this step, like "Follows", is expected under every stage.
access::Access fixedTo(int number, std::string simulator) {
    auto access = anAccess(number, "Link " + std::to_string(number));
    access.simulatorID = std::move(simulator);
    return access;
}

// Keeps the order of the accesses, so the comparisons below check the order of the lists as well
// as their content.
std::vector<std::string> names(const std::vector<access::Access>& accesses) {
    std::vector<std::string> list;
    for (const auto& access : accesses)
        list.push_back(access.name);
    return list;
}

TEST(InspectorCardsTest, TheAccessesCardListsWhatFollowsOrShowsTheStageAndSetsTheOffOnesApart) {
    shell::ModelSnapshot snapshot;
    // "Gone" is not among the listed simulators, so "Link 4" is expected in the off list in every
    // case, even when "Gone" itself is the stage.
    snapshot.accesses = {anAccess(1, "Follows"), fixedTo(2, "A"), fixedTo(3, "B"), fixedTo(4, "Gone")};
    snapshot.listedSimulators = std::vector{aSimulator("A", "iPhone 16"), aSimulator("B", "iPad Air")};

    struct Case {
        std::optional<std::string> stage;
        std::vector<std::string> listed, off;
        const char* emptyText;
    };
    for (const auto& c : std::vector<Case>{
             {"A", {"Follows", "Link 2"}, {"Link 4"}, "No accesses on iPhone 16 yet."},
             {"B", {"Follows", "Link 3"}, {"Link 4"}, "No accesses on iPad Air yet."},
             // With no stage device, accesses fixed to booted simulators are not listed.
             {std::nullopt, {"Follows"}, {"Link 4"}, "No accesses yet. Create one with Share."},
             // A stage device that is not booted names no simulator.
             {"Gone", {"Follows"}, {"Link 4"}, "No accesses yet. Create one with Share."},
         }) {
        SCOPED_TRACE(c.stage.value_or("none"));
        snapshot.stageDeviceID = c.stage;
        const auto lists = accessesCardLists(snapshot, core::Language::english);
        EXPECT_EQ(names(lists.accesses), c.listed);
        EXPECT_EQ(names(lists.simulatorOff), c.off);
        EXPECT_EQ(lists.emptyText, c.emptyText);
    }
    // The table's last case left "Gone" as the stage; the Spanish text needs a listed one to name.
    snapshot.stageDeviceID = "A";
    EXPECT_EQ(accessesCardLists(snapshot, core::Language::spanish).emptyText,
              "Aún no hay accesos en iPhone 16.");
}

TEST(InspectorCardsTest, TodaysSessionsCountWhatEndedOrIsOpenSinceMidnight) {
    // Must come before midnight is computed. Midnight in Madrid is 23:00 UTC the day before, so a
    // count by UTC days would start at 01:00 local time and miss the session that ended at 00:01.
    const testing::LocalZone zone("Europe/Madrid");
    const auto midnight = testing::LocalZone::at(2026, 3, 5, 0);
    core::ActivityFile activity;
    const auto session = [](core::WallTime start, std::optional<core::WallTime> end) {
        core::SessionRecord record;
        record.id = core::Uuid::random();
        record.accessID = core::Uuid::random();
        record.start = start;
        record.end = end;
        return record;
    };
    // Open since yesterday evening, ended yesterday, and one that ended a minute after midnight.
    activity.sessions = {session(midnight - hours(3), std::nullopt),
                         session(midnight - hours(2), midnight - minutes(1)),
                         session(midnight - hours(1), midnight + minutes(1))};

    struct Case {
        core::WallTime now;
        core::Language language;
        std::int64_t count;
        const char* text;
    };
    // At 09:00 the open session and the one that ended at 00:01 make 2; the one that ended at
    // 23:59 is out. A day later only the open one is left, which also checks the singular text.
    for (const auto& c : std::vector<Case>{
             {midnight + hours(9), core::Language::english, 2, "sessions today"},
             {midnight + hours(9), core::Language::spanish, 2, "sesiones hoy"},
             // The next day the ended one no longer counts; the open one does.
             {midnight + hours(24) + minutes(1), core::Language::english, 1, "session today"},
             {midnight + hours(24) + minutes(1), core::Language::spanish, 1, "sesión hoy"},
         }) {
        const auto today = sessionsToday(activity, c.now, c.language);
        EXPECT_EQ(today.count, c.count);
        EXPECT_EQ(today.text, c.text);
    }
    // No sessions at all gives 0, and zero takes the plural.
    EXPECT_EQ(sessionsToday({}, midnight, core::Language::english).count, 0);
    EXPECT_EQ(sessionsToday({}, midnight, core::Language::english).text, "sessions today");
}

TEST(InspectorCardsTest, TheExpiryTitleTellsNoExpiryTheDateOrThatItExpired) {
    const testing::LocalZone zone("UTC");
    const auto at = testing::LocalZone::at(2026, 3, 5, 14, 30);
    struct Case {
        std::optional<core::WallTime> expiresAt;
        core::Language language;
        const char* title;
    };
    // The time in `at` serves as the present in every case, so the row that expires exactly then
    // fixes the boundary: an expiry equal to now has already expired. The English times hold a
    // narrow no-break space (U+202F) before PM; an ordinary space there would not match.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, core::Language::english, "No expiry"},
             {std::nullopt, core::Language::spanish, "Sin caducidad"},
             {at + hours(24), core::Language::english, "Mar 6, 2026, 2:30\u202fPM"},
             {at, core::Language::english, "Expired Mar 5, 2026, 2:30\u202fPM"},
             {at - hours(24), core::Language::spanish, "Caducó el 4 mar 2026, 14:30"},
         }) {
        EXPECT_EQ(expiryMenuTitle(c.expiresAt, at, c.language), c.title);
    }
}

TEST(InspectorCardsTest, TheRemovalTitleNamesTheStoredName) {
    EXPECT_EQ(removalTitle(shell::aGuestAccess(1), core::Language::english), "Remove guest?");
    EXPECT_EQ(removalTitle(anAccess(2, "Ana"), core::Language::spanish), "¿Quitar Ana?");
}

}  // namespace
}  // namespace lumvane::stage
