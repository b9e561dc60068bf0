/*
 * Checks how settings are read back from a defaults store when the stored value is missing, has
 * another type or lies out of range. Each test gets a fresh fixture whose store sits in a
 * temporary folder, so nothing written by one test reaches the next. The table tests run their
 * rows against a single key, each row replacing or removing what the row before it left. The later
 * ones also write through the storing functions, up to the grid that is built from step, color and
 * switch together.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/MacGrid.h"
#include "core/StoredSettings.h"
#include "platform/defaults/Defaults.h"
#include "support/TempFolder.h"

namespace lumvane::core {
namespace {

using platform::Defaults;
using platform::DefaultsValue;

// An empty stored means the key is absent, which is a different case from a value of the wrong
// type.
struct Case {
    const char* name;
    std::optional<DefaultsValue> stored;
    std::int64_t expected;
};

class StoredSettingsTest : public ::testing::Test {
  protected:
    // Removing the key for nullopt lets a "missing" row stand anywhere in a table; otherwise it
    // would read the value of the row before it.
    void store(const std::string& key, const std::optional<DefaultsValue>& value) {
        if (value) {
            defaults_.set(key, *value);
        } else {
            defaults_.remove(key);
        }
    }
    // Must stay ahead of defaults_, whose initializer asks it for the file path.
    testing::TempFolder folder_;
    Defaults defaults_{folder_.file("defaults.json")};
};

// A whole real counts as its integer, so 30.0 reads as 30, but the text "30" and the boolean true
// are not converted.
TEST_F(StoredSettingsTest, ActivityDaysOutsideTheSetReadAs90) {
    const Case cases[] = {
        {"missing", std::nullopt, 90},
        {"thirty", DefaultsValue{std::int64_t{30}}, 30},
        {"year", DefaultsValue{std::int64_t{365}}, 365},
        {"other", DefaultsValue{std::int64_t{7}}, 90},
        {"zero", DefaultsValue{std::int64_t{0}}, 90},
        {"text", DefaultsValue{std::string("30")}, 90},
        {"wholeReal", DefaultsValue{30.0}, 30},
        {"boolean", DefaultsValue{true}, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("activityDays", c.stored);
        EXPECT_EQ(storedActivityDays(defaults_), c.expected);
    }
}

// Membership decides, not nearness: 20 reads as 10 although 15 is closer, and 5.5 is not cut to 5.
TEST_F(StoredSettingsTest, IdleMinutesOutsideTheSetReadAs10) {
    const Case cases[] = {
        {"missing", std::nullopt, 10},
        {"five", DefaultsValue{std::int64_t{5}}, 5},
        {"fifteen", DefaultsValue{std::int64_t{15}}, 15},
        {"thirty", DefaultsValue{std::int64_t{30}}, 30},
        {"sixty", DefaultsValue{std::int64_t{60}}, 60},
        {"ten", DefaultsValue{std::int64_t{10}}, 10},
        {"other", DefaultsValue{std::int64_t{20}}, 10},
        {"text", DefaultsValue{std::string("5")}, 10},
        {"fraction", DefaultsValue{5.5}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("idleMinutes", c.stored);
        EXPECT_EQ(storedIdleMinutes(defaults_), c.expected);
    }
}

// Just a boolean false switches a kind off; the text "no" and the integer 0 leave it on. The last
// check reads a key that was not written, so one kind's switch does not affect the other.
TEST_F(StoredSettingsTest, NoticeSwitchIsOnUnlessABooleanSaysOff) {
    EXPECT_TRUE(isNoticeKindOn("notifiesOnConnect", defaults_));
    defaults_.set("notifiesOnConnect", DefaultsValue{std::string("no")});
    EXPECT_TRUE(isNoticeKindOn("notifiesOnConnect", defaults_));
    defaults_.set("notifiesOnConnect", DefaultsValue{std::int64_t{0}});
    EXPECT_TRUE(isNoticeKindOn("notifiesOnConnect", defaults_));
    defaults_.set("notifiesOnConnect", DefaultsValue{false});
    EXPECT_FALSE(isNoticeKindOn("notifiesOnConnect", defaults_));
    EXPECT_TRUE(isNoticeKindOn("notifiesOnRejection", defaults_));
}

// There are two kinds of fallback: an integer outside 2 to 200 goes to the nearer bound (500 gives
// 200, -5 gives 2), while a value that is no usable integer gives 8. The real
// 9223372036854775808.0 is one above the largest int64, and converting it would be undefined
// behavior, so the range has to be checked before the cast.
TEST_F(StoredSettingsTest, GridStepReadsClampedWith8ForAnythingElse) {
    const Case cases[] = {
        {"missing", std::nullopt, 8},
        {"one", DefaultsValue{std::int64_t{1}}, 2},
        {"zero", DefaultsValue{std::int64_t{0}}, 2},
        {"negative", DefaultsValue{std::int64_t{-5}}, 2},
        {"lowest", DefaultsValue{std::int64_t{2}}, 2},
        {"highest", DefaultsValue{std::int64_t{200}}, 200},
        {"fiveHundred", DefaultsValue{std::int64_t{500}}, 200},
        {"wholeReal", DefaultsValue{12.0}, 12},
        {"fraction", DefaultsValue{12.5}, 8},
        {"text", DefaultsValue{std::string("12")}, 8},
        // Reals beyond any integer are no step at all.
        {"hugeReal", DefaultsValue{1e300}, 8},
        {"hugeNegativeReal", DefaultsValue{-1e300}, 8},
        {"twoToThe63", DefaultsValue{9223372036854775808.0}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("gridStep", c.stored);
        EXPECT_EQ(storedGridStep(defaults_), c.expected);
        EXPECT_EQ(readStoredGrid(defaults_).step, c.expected);
    }
}

TEST_F(StoredSettingsTest, GridStepIsStoredClamped) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{250, 200}, {0, 2}, {-1, 2}, {13, 13}};
    for (const auto& [written, stored] : cases) {
        SCOPED_TRACE(written);
        storeGridStep(defaults_, written);
        // Reads the raw integer because storedGridStep clamps as well: an unclamped 250 would
        // still read as 200 there and hide the mistake.
        EXPECT_EQ(defaults_.integer("gridStep"), stored);
    }
}

// The match is case-sensitive, so "Blue" reads as red, and an integer is not taken as an index
// into the colors.
TEST_F(StoredSettingsTest, GridColorReadsRedForAnythingButTheFiveRawValues) {
    const std::pair<std::optional<DefaultsValue>, GridColor> cases[] = {
        {std::nullopt, GridColor::red},
        {DefaultsValue{std::string("blue")}, GridColor::blue},
        {DefaultsValue{std::string("white")}, GridColor::white},
        {DefaultsValue{std::string("Blue")}, GridColor::red},
        {DefaultsValue{std::string("BLACK")}, GridColor::red},
        {DefaultsValue{std::string("purple")}, GridColor::red},
        {DefaultsValue{std::int64_t{1}}, GridColor::red},
    };
    for (const auto& [stored, expected] : cases) {
        store("gridColor", stored);
        EXPECT_EQ(storedGridColor(defaults_), expected);
    }
    // A color whose written text the reader did not recognize would come back as red here.
    for (const GridColor color : kGridColors) {
        storeGridColor(defaults_, color);
        EXPECT_EQ(readStoredGrid(defaults_).color, color);
    }
}

// Step and color are stored first, so each nullopt below is due to the switch alone, which has to
// be a boolean true; the integer 1 does not count.
TEST_F(StoredSettingsTest, MacGridOnlyWhileTheGridIsShown) {
    storeGridStep(defaults_, 20);
    storeGridColor(defaults_, GridColor::green);
    EXPECT_EQ(MacGrid::loadStored(defaults_), std::nullopt);
    defaults_.set("showsGrid", DefaultsValue{std::int64_t{1}});
    EXPECT_EQ(MacGrid::loadStored(defaults_), std::nullopt);
    defaults_.set("showsGrid", DefaultsValue{true});
    EXPECT_EQ(MacGrid::loadStored(defaults_), (MacGrid{20, "#1FA34A"}));
    // Comparing text makes the key order count: step comes before color, whereas a default
    // nlohmann::json object would sort color first.
    EXPECT_EQ(MacGrid::loadStored(defaults_)->json().dump(), R"({"step":20,"color":"#1FA34A"})");
    defaults_.set("showsGrid", DefaultsValue{false});
    EXPECT_EQ(MacGrid::loadStored(defaults_), std::nullopt);
}

}  // namespace
}  // namespace lumvane::core
