/*
 * Checks which colours of the theme change with the dark appearance and what unknown names give.
 */
#include <gtest/gtest.h>

#include "shell/Theme.h"

namespace lumvane::shell {
namespace {

TEST(Theme, GridCodesStayLightWhileTheColoursFollowTheAppearance) {
    Theme theme(false);
    const auto lightInk = theme.color("Ink");
    const auto lightCode = theme.gridCode("red");
    theme.setDark(true);
    EXPECT_NE(theme.color("Ink"), lightInk);
    EXPECT_EQ(theme.gridCode("red"), lightCode);
    EXPECT_EQ(lightCode, "#E5383B");
    // Seven characters are the number sign and six hexadecimal digits.
    for (const auto* grid : {"blue", "green", "black", "white"})
        EXPECT_EQ(theme.gridCode(grid).size(), 7) << grid;
    // Names are case-sensitive: "red" has a code, "Red" has none.
    EXPECT_EQ(theme.gridCode("Red"), "");
    EXPECT_EQ(theme.color("NoSuchColour"), QColor(Qt::transparent));
    EXPECT_EQ(theme.sky().size(), 3);
}

}  // namespace
}  // namespace lumvane::shell
