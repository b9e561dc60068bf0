/*
 * Checks how stored preferences read back when they are missing, of the wrong type or out of
 * range, and which sheet and questions are due at launch. The preference tests put raw values into
 * a Defaults file in a temporary folder and then call the typed readers, which fall back to a
 * default instead of failing. The WelcomeGate tests pass everything as arguments and need no
 * storage.
 */
#include <gtest/gtest.h>

#include "model/ModelFixtures.h"
#include "model/StoredPreferences.h"
#include "model/WelcomeGate.h"
#include "platform/defaults/Defaults.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

using platform::Defaults;
using platform::DefaultsValue;

class StoredPreferencesTest : public ::testing::Test {
  protected:
    // An unset value removes the key, so a "missing" row tests real absence and does not see what
    // an earlier row stored.
    void store(const std::string& key, const std::optional<DefaultsValue>& value) {
        if (value)
            defaults_.set(key, *value);
        else
            defaults_.remove(key);
    }

    // Must stay above defaults_, whose initialiser asks this folder for its file. Members are
    // destroyed in reverse order, so the folder also outlives the store that uses it.
    testing::TempFolder folder_;
    Defaults defaults_{folder_.file("defaults.json")};
};

TEST_F(StoredPreferencesTest, DefaultExpiryDaysOutsideTheSetReadAs30) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        std::int64_t days;
    };
    // Only 0, 1, 7 and 30 are accepted. The real number 7.0 passes as 7 because it is whole, but
    // 0.5, the text "7" and a boolean fall back to 30. Zero is a valid choice and must not be
    // mistaken for a missing value, nor may false be read as zero.
    const Case cases[] = {
        {"missing", std::nullopt, 30},
        {"zeroSurvives", DefaultsValue{std::int64_t{0}}, 0},
        {"one", DefaultsValue{std::int64_t{1}}, 1},
        {"seven", DefaultsValue{std::int64_t{7}}, 7},
        {"two", DefaultsValue{std::int64_t{2}}, 30},
        {"eight", DefaultsValue{std::int64_t{8}}, 30},
        {"thirty", DefaultsValue{std::int64_t{30}}, 30},
        {"text", DefaultsValue{std::string("7")}, 30},
        {"wholeReal", DefaultsValue{7.0}, 7},
        {"fraction", DefaultsValue{0.5}, 30},
        {"boolean", DefaultsValue{false}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("defaultExpiryDays", c.stored);
        EXPECT_EQ(storedDefaultExpiryDays(defaults_), c.days);
    }
}

TEST_F(StoredPreferencesTest, ExpiryLabelsInBothLanguages) {
    struct Case {
        core::Language language;
        std::int64_t days;
        const char* label;
    };
    // One day takes the singular in both languages, and zero days has a wording of its own instead
    // of a number.
    const Case cases[] = {
        {core::Language::english, 0, "No expiry"}, {core::Language::english, 1, "In 1 day"},
        {core::Language::english, 7, "In 7 days"}, {core::Language::spanish, 0, "Sin caducidad"},
        {core::Language::spanish, 1, "En 1 día"},  {core::Language::spanish, 30, "En 30 días"},
    };
    for (const auto& c : cases) {
        core::setLanguageOverride(c.language);
        EXPECT_EQ(expiryLabel(c.days), c.label);
    }
    // Clears the override set in the loop, which would otherwise carry over into later tests.
    core::setLanguageOverride(std::nullopt);
}

TEST_F(StoredPreferencesTest, UsesLocalIPOnlyWhenTrueIsStored) {
    EXPECT_FALSE(storedUsesLocalIP(defaults_));
    // The text "true" is not converted; only a stored boolean switches this on.
    store("usesLocalIP", DefaultsValue{std::string("true")});
    EXPECT_FALSE(storedUsesLocalIP(defaults_));
    storeUsesLocalIP(defaults_, true);
    EXPECT_TRUE(storedUsesLocalIP(defaults_));
    storeUsesLocalIP(defaults_, false);
    EXPECT_EQ(defaults_.boolean("usesLocalIP"), false);
}

TEST_F(StoredPreferencesTest, LanguageOverrideIsTheFirstOfAListOfTexts) {
    using List = DefaultsValue::List;
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        std::optional<std::string> language;
    };
    // One entry that is not a text spoils the whole list, even when the first entry is a usable
    // "es". A single text outside a list is not accepted either.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"first", DefaultsValue{List{{std::string("es")}, {std::string("en")}}}, "es"},
        {"empty", DefaultsValue{List{}}, std::nullopt},
        {"notTexts", DefaultsValue{List{{std::string("es")}, {std::int64_t{1}}}}, std::nullopt},
        {"aTextAlone", DefaultsValue{std::string("es")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("AppleLanguages", c.stored);
        EXPECT_EQ(storedLanguageOverride(defaults_), c.language);
    }

    // The override is written as a list with one text, the shape the reader expects, and clearing
    // it removes the key instead of storing an empty list.
    setLanguageOverride(defaults_, "es");
    EXPECT_EQ(defaults_.object("AppleLanguages"), (DefaultsValue{List{{std::string("es")}}}));
    setLanguageOverride(defaults_, std::nullopt);
    EXPECT_EQ(defaults_.object("AppleLanguages"), std::nullopt);
}

TEST_F(StoredPreferencesTest, LaunchLanguageKeepsTheFirstReading) {
    LaunchLanguage launch;
    setLanguageOverride(defaults_, "es");
    EXPECT_EQ(launch.read(defaults_), "es");
    setLanguageOverride(defaults_, "en");
    // The first read fixes the answer for this object, so it still gives "es" after the store has
    // changed. The last check shows that the store itself did move on to "en".
    EXPECT_EQ(launch.read(defaults_), "es");
    EXPECT_EQ(storedLanguageOverride(defaults_), "en");
}

TEST(WelcomeGate, SheetDueAtLaunch) {
    using WelcomeGate::Sheet;
    const std::set<std::int64_t> notes{12};
    struct Case {
        const char* name;
        std::optional<std::int64_t> lastSeen;
        std::optional<std::int64_t> current;
        std::optional<Sheet> sheet;
    };
    // With no last seen build the welcome is due, even if the current build is unknown. Otherwise
    // the current build must be higher than the last seen one and have notes: 11 to 12 qualifies,
    // 12 to 13 does not because the set holds only 12, and 13 to 12 is a step back.
    const Case cases[] = {
        {"firstLaunch", std::nullopt, 12, Sheet::welcome()},
        {"firstLaunchWithoutABuild", std::nullopt, std::nullopt, Sheet::welcome()},
        {"noCurrentBuild", 11, std::nullopt, std::nullopt},
        {"sameBuild", 12, 12, std::nullopt},
        {"downgrade", 13, 12, std::nullopt},
        {"newerWithNotes", 11, 12, Sheet::whatsNew(12)},
        {"newerWithoutNotes", 12, 13, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WelcomeGate::sheet(c.lastSeen, c.current, notes), c.sheet);
    }
}

TEST(WelcomeGate, OnlyTheWelcomeAsksInOrder) {
    using WelcomeGate::Question;
    using WelcomeGate::Sheet;
    using Questions = std::vector<Question>;
    // The first flag adds the notifications question when true, and the second removes the login
    // question when true. Notifications come first when both are asked.
    EXPECT_EQ(WelcomeGate::questions(Sheet::welcome(), true, false),
              (Questions{Question::notifications, Question::openAtLogin}));
    EXPECT_EQ(WelcomeGate::questions(Sheet::welcome(), false, false), Questions{Question::openAtLogin});
    EXPECT_EQ(WelcomeGate::questions(Sheet::welcome(), true, true), Questions{Question::notifications});
    EXPECT_EQ(WelcomeGate::questions(Sheet::welcome(), false, true), Questions{});
    EXPECT_EQ(WelcomeGate::questions(Sheet::whatsNew(12), true, false), Questions{});
}

}  // namespace
}  // namespace lumvane::shell
