/*
 * Checks the functions that translate between the settings' pickers and switches and the values
 * kept in the defaults. Each choice is written through the panel's function and read back both as
 * the index shown and through the reader of the stored setting, so that the two sides agree on
 * keys and values. An index of -1 means that no choice matches.
 */
#include <gtest/gtest.h>

#include "core/NotificationCenter.h"
#include "core/StoredSettings.h"
#include "model/StoredPreferences.h"
#include "panels/SettingsChoices.h"
#include "platform/defaults/Defaults.h"
#include "support/TempFolder.h"

namespace lumvane::panels {
namespace {

using platform::Defaults;
using platform::DefaultsValue;

// Each test gets its own defaults file. The folder is declared first because the defaults take
// their path from it, and it is destroyed after them.
class SettingsChoicesTest : public ::testing::Test {
  protected:
    testing::TempFolder folder_;
    Defaults defaults_{folder_.file("defaults.json")};
};

TEST_F(SettingsChoicesTest, PickersShowTheStoredChoiceTheDefaultOrNone) {
    struct Case {
        const char* name;
        // A reference and not a copy, because the setting is recognised by its address further
        // down.
        const PeriodSetting& setting;
        std::optional<DefaultsValue> stored;
        int shown;
        // What the setting's own reader returns, which can differ from what the picker shows.
        std::int64_t systemReads;
    };
    const auto idle = [this] { return core::storedIdleMinutes(defaults_); };
    const auto expiry = [this] { return shell::storedDefaultExpiryDays(defaults_); };
    const auto activity = [this] { return core::storedActivityDays(defaults_); };
    const Case cases[] = {
        {"nothing stored: 10 minutes", kIdleMinutes, std::nullopt, 1, 10},
        {"nothing stored: 30 days", kExpiryDays, std::nullopt, 2, 30},
        {"nothing stored: 90 days", kActivityDays, std::nullopt, 1, 90},
        {"a stored 20 shows no choice", kIdleMinutes, DefaultsValue{std::int64_t{20}}, -1, 10},
        {"a text shows no choice", kActivityDays, DefaultsValue{std::string("90")}, -1, 90},
        {"never is a value", kExpiryDays, DefaultsValue{std::int64_t{0}}, 3, 0},
        {"one hour", kIdleMinutes, DefaultsValue{std::int64_t{60}}, 4, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so a case with nothing stored has to remove what an earlier
        // one left.
        if (c.stored)
            defaults_.set(std::string(c.setting.key), *c.stored);
        else
            defaults_.remove(std::string(c.setting.key));
        // An unlisted value separates the two sides: a stored 20 selects nothing in the picker,
        // while the reader falls back to 10 minutes.
        EXPECT_EQ(shownChoice(c.setting, defaults_), c.shown);
        // Picks the reader that belongs to the case's setting by comparing addresses.
        const auto reads = &c.setting == &kIdleMinutes  ? idle()
                           : &c.setting == &kExpiryDays ? expiry()
                                                        : activity();
        EXPECT_EQ(reads, c.systemReads);
    }
}

TEST_F(SettingsChoicesTest, ChoosingNeverStoresZeroAndReadsItBack) {
    // Index 3 is "never", stored as 0. That must stay distinct from nothing stored, which reads as
    // 30 days.
    storeChoice(kExpiryDays, defaults_, 3);
    EXPECT_EQ(defaults_.integer("defaultExpiryDays"), 0);
    EXPECT_EQ(shell::storedDefaultExpiryDays(defaults_), 0);
    EXPECT_EQ(shownChoice(kExpiryDays, defaults_), 3);

    storeChoice(kExpiryDays, defaults_, 4);  // no such choice
    // An index outside the choices leaves the stored value as it was.
    EXPECT_EQ(defaults_.integer("defaultExpiryDays"), 0);
}

TEST_F(SettingsChoicesTest, TheRestartRowShowsWhileTheChoiceDiffersFromTheLaunchLanguage) {
    struct Case {
        const char* name;
        std::optional<std::string> atLaunch;
        int chosen;
        // Without a value the key has to be absent, since following the system means storing no
        // language at all.
        std::optional<std::vector<std::string>> stored;
        bool restart;
    };
    const Case cases[] = {
        {"none, then Spanish", std::nullopt, 2, std::vector<std::string>{"es"}, true},
        {"none, then the system again", std::nullopt, 0, std::nullopt, false},
        {"Spanish at launch, Spanish again", "es", 2, std::vector<std::string>{"es"}, false},
        {"Spanish at launch, then the system", "es", 0, std::nullopt, true},
        {"English at launch, then Spanish", "en", 2, std::vector<std::string>{"es"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result compares the new choice with the launch language, not with the value stored
        // before. In the third case the store was empty and Spanish is written, yet no restart is
        // due because "es" was in use at launch.
        EXPECT_EQ(chooseLanguage(defaults_, c.chosen, c.atLaunch), c.restart);
        const auto stored = defaults_.object("AppleLanguages");
        if (!c.stored) {
            EXPECT_FALSE(stored);
            continue;
        }
        ASSERT_TRUE(stored);
        EXPECT_EQ(shell::storedLanguageOverride(defaults_), c.stored->front());
        // The stored language has to lead back to the index that was chosen.
        EXPECT_EQ(languageIndex(shell::storedLanguageOverride(defaults_)), c.chosen);
    }
    // A language the picker does not offer selects nothing.
    EXPECT_EQ(languageIndex(std::string("fr")), -1);
}

TEST_F(SettingsChoicesTest, ANoticeSwitchStoresOnlyItsKey) {
    // With nothing stored, all six switches read as on.
    EXPECT_EQ(readNoticeSwitches(defaults_), std::vector<bool>(6, true));
    // The change carries all the switches before and after, which lets a caller work out which of
    // them were turned on.
    const auto change = storeNoticeSwitch(defaults_, 1, false);
    EXPECT_EQ(change.before, std::vector<bool>(6, true));
    EXPECT_EQ(change.after, (std::vector<bool>{true, false, true, true, true, true}));
    // Writing the whole list would also store the five untouched switches; only the key of index 1
    // may appear.
    for (const auto key : kNoticeSwitchKeys)
        EXPECT_EQ(defaults_.object(std::string(key)).has_value(), key == "notifiesOnRejection") << key;
}

TEST_F(SettingsChoicesTest, OnlyTurningASwitchOnWhileUndeterminedAsks) {
    using core::NotificationAuthorization;
    struct Case {
        const char* name;
        bool from;
        bool to;
        NotificationAuthorization status;
        bool asks;
    };
    const Case cases[] = {
        {"off to on, undetermined", false, true, NotificationAuthorization::notDetermined, true},
        {"on to off, undetermined", true, false, NotificationAuthorization::notDetermined, false},
        {"off to on, denied", false, true, NotificationAuthorization::denied, false},
        {"off to on, authorized", false, true, NotificationAuthorization::authorized, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first call only sets the starting position and its result is ignored; the second
        // makes the change under test.
        storeNoticeSwitch(defaults_, 4, c.from);
        const auto change = storeNoticeSwitch(defaults_, 4, c.to);
        // Both conditions are needed: a switch going from off to on, and a status that is still
        // undetermined. Once the status is denied or authorized there is nothing left to ask.
        EXPECT_EQ(core::noticeSwitchesTurnedOn(change.before, change.after, c.status), c.asks);
    }
}

}  // namespace
}  // namespace lumvane::panels
