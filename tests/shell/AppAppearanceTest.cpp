/*
 * Checks that storedAppearance turns the stored "appearance" value into light or dark for exactly
 * those lower-case words, and into system for the other values in the table: a capital letter, an
 * empty text, a number or no value.
 */
#include <gtest/gtest.h>

#include "platform/defaults/Defaults.h"
#include "shell/AppAppearance.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

TEST(AppAppearanceTest, OnlyTheExactWordsChooseLightOrDark) {
    struct Case {
        const char* name;
        std::optional<platform::DefaultsValue> stored;
        AppAppearance expected;
    };
    const auto text = [](const char* word) { return platform::DefaultsValue{std::string(word)}; };
    const Case cases[] = {
        {"light", text("light"), AppAppearance::light},
        {"dark", text("dark"), AppAppearance::dark},
        {"system", text("system"), AppAppearance::system},
        {"capitalDark", text("Dark"), AppAppearance::system},
        {"empty", text(""), AppAppearance::system},
        {"number", platform::DefaultsValue{std::int64_t{2}}, AppAppearance::system},
        {"absent", std::nullopt, AppAppearance::system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumvane::testing::TempFolder folder;
        platform::Defaults defaults(folder.file("defaults.json"));
        // The absent value is tested by leaving the key out; each case has a settings file in a
        // new folder, so no value carries over.
        if (c.stored)
            defaults.set("appearance", *c.stored);
        EXPECT_EQ(storedAppearance(defaults), c.expected);
    }
}

}  // namespace
}  // namespace lumvane::shell
