#include <gtest/gtest.h>

#include "core/StoredSettings.h"
#include "platform/defaults/Defaults.h"
#include "support/TempFolder.h"

namespace lumvane::core {
namespace {

using platform::Defaults;
using platform::DefaultsValue;

struct Case {
    const char* name;
    std::optional<DefaultsValue> stored;
    std::int64_t expected;
};

class StoredSettingsTest : public ::testing::Test {
  protected:
    void store(const std::string& key, const std::optional<DefaultsValue>& value) {
        if (value) {
            defaults_.set(key, *value);
        } else {
            defaults_.remove(key);
        }
    }
    testing::TempFolder folder_;
    Defaults defaults_{folder_.file("defaults.json")};
};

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

}  // namespace
}  // namespace lumvane::core
