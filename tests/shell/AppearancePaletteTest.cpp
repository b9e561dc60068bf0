/*
 * Checks isDarkAppearance against a table whose rows set the losing sources against the expected
 * answer, so a result taken from the wrong source fails.
 */
#include <gtest/gtest.h>

#include "shell/AppearancePalette.h"

namespace lumvane::shell {
namespace {

using platform::ColorScheme;

TEST(AppearancePalette, TheChoiceDecidesAndSystemFollowsThePortalThenThePalette) {
    struct Case {
        AppAppearance appearance;
        // A portal answer of noPreference still counts as an answer and gives light, even over a
        // dark palette. The palette decides only when this is empty.
        std::optional<ColorScheme> portal;
        bool paletteIsDark;
        bool isDark;
    };
    const std::vector<Case> cases{
        {AppAppearance::light, ColorScheme::dark, true, false},
        {AppAppearance::dark, ColorScheme::light, false, true},
        {AppAppearance::system, ColorScheme::dark, false, true},
        {AppAppearance::system, ColorScheme::light, true, false},
        {AppAppearance::system, ColorScheme::noPreference, true, false},
        {AppAppearance::system, std::nullopt, true, true},
        {AppAppearance::system, std::nullopt, false, false},
    };
    for (const auto& test : cases) {
        // The failure text shows -1 for an empty portal.
        EXPECT_EQ(isDarkAppearance(test.appearance, test.portal, test.paletteIsDark), test.isDark)
            << static_cast<int>(test.appearance) << " "
            << (test.portal ? static_cast<int>(*test.portal) : -1);
    }
}

}  // namespace
}  // namespace lumvane::shell
