/*
 * Checks the QR code's geometry in module units, the painter paths made from it, the encoder's
 * limits and the small store of recent matrices. The layout places modules on a grid with a
 * margin, and the cut-out and the finders are left out of the modules' path. None of it paints
 * anything.
 */
#include <gtest/gtest.h>

#include "panels/QRLayout.h"
#include "panels/QRMatrix.h"

namespace lumvane::panels {
namespace {

// With no light modules, a gap in the modules' path can only come from the cut-out, a finder or
// the margin.
QRMatrix allDark(int side) {
    return {side, std::vector<bool>(static_cast<std::size_t>(side * side), true)};
}

TEST(QRLayoutTest, ATwentyFiveModuleCodeCutsItsCentreAndKeepsTheRoundedCornersOut) {
    const auto layout = QRLayout::of(25);
    // One unit of margin on each side: 25 + 2 = 27.
    EXPECT_EQ(layout.units, 27);
    EXPECT_DOUBLE_EQ(layout.iconModules, 6.5);
    const auto cut = QRCutOut::of(25);
    EXPECT_DOUBLE_EQ(cut.halfSide, 3.75);
    EXPECT_DOUBLE_EQ(cut.radius, 1.9625);
    // The centre is at 12.5, so the cut runs from 8.75 to 16.25 and reaches into modules 8 to 16.
    EXPECT_TRUE(cut.covers(25, 8, 12));
    // The module's nearest point is (9, 9). The corner's arc is centred at 8.75 + 1.9625 =
    // 10.7125, about 2.42 away, which is more than the radius.
    EXPECT_FALSE(cut.covers(25, 8, 8));  // outside the rounded corner
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 25; ++j) {
            if (cut.covers(25, i, j)) {
                EXPECT_TRUE(i >= 8 && i <= 16 && j >= 8 && j <= 16) << i << "," << j;
            }
        }
    }
    // The bottom-right corner has no finder.
    EXPECT_TRUE(isInFinder(25, 24, 0));
    EXPECT_TRUE(isInFinder(25, 0, 24));
    EXPECT_FALSE(isInFinder(25, 24, 24));
    // 18 is 25 - 7, where a fourth finder would begin.
    EXPECT_FALSE(isInFinder(25, 18, 18));
}

TEST(QRLayoutTest, PathsAndSizesAtTheEdges) {
    EXPECT_TRUE(qrModulesPath({}, QRectF(0, 0, 100, 100)).isEmpty());
    EXPECT_EQ(QRLayout::fittingSize({200, 150}), QSizeF(150, 150));
    EXPECT_EQ(QRLayout::fittingSize({-1, 150}), QSizeF(0, 0));
    // A dark bottom-right module is drawn; a cut one is not.
    const QRectF rect(0, 0, 270, 270);  // 10 per module
    const auto modules = qrModulesPath(allDark(25), rect);
    // Points are x then y while modules are row then column, and the margin adds one: module (8,
    // 12) has its middle at x = 135, y = 95.
    EXPECT_TRUE(modules.contains(QPointF(10 * 25 + 5, 10 * 25 + 5)));  // module (24, 24)
    EXPECT_FALSE(modules.contains(QPointF(10 * 13 + 5, 10 * 9 + 5)));  // module (8, 12): cut
    EXPECT_TRUE(modules.contains(QPointF(10 * 9 + 5, 10 * 9 + 5)));    // module (8, 8): drawn
    EXPECT_FALSE(modules.contains(QPointF(15, 15)));                   // a finder's place
    // A finder: ring, gap, core.
    const auto finders = qrFindersPath(25, rect);
    EXPECT_TRUE(finders.contains(QPointF(15, 45)));   // ring at module (3, 0)
    EXPECT_FALSE(finders.contains(QPointF(25, 45)));  // gap at module (3, 1)
    EXPECT_TRUE(finders.contains(QPointF(45, 45)));   // core at module (3, 3)
}

TEST(QRMatrixTest, EncodesLevelHAndRefusesWhatDoesNotFit) {
    const auto code = QRMatrix::encode("https://localhost:47380/#token=abc");
    ASSERT_TRUE(code.has_value());
    EXPECT_GE(code->side, 21);
    // A QR code's side is 17 + 4 × version, starting at 21.
    EXPECT_EQ((code->side - 17) % 4, 0);
    // Level H holds at most 1273 bytes in the largest version.
    EXPECT_EQ(QRMatrix::encode(std::string(1274, 'a')), std::nullopt);
    EXPECT_TRUE(QRMatrix::encode(std::string(1273, 'a')).has_value());
}

TEST(QRMatrixTest, TheFourMostRecentTextsAreKeptAndAFailureIsNot) {
    std::vector<std::string> encoded;
    // The encoder logs its calls, so a text answered from the store adds nothing to the log.
    RecentQRMatrices recent([&](std::string_view text) -> std::optional<QRMatrix> {
        encoded.emplace_back(text);
        if (text == "bad")
            return std::nullopt;
        return QRMatrix{1, {text.size() % 2 == 0}};
    });
    for (const auto* text : {"a", "b", "c", "d", "a", "e"})
        ASSERT_TRUE(recent.make(text));
    // "a" was used again before "e" came, so "b" went.
    EXPECT_EQ(encoded, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    recent.make("a");
    recent.make("b");
    EXPECT_EQ(encoded.back(), "b");
    // Five first encodings and the second one of "b"; "a" was still kept.
    EXPECT_EQ(encoded.size(), 6u);
    EXPECT_EQ(recent.make("bad"), std::nullopt);
    EXPECT_EQ(recent.make("bad"), std::nullopt);
    EXPECT_EQ(std::count(encoded.begin(), encoded.end(), "bad"), 2);
}

}  // namespace
}  // namespace lumvane::panels
