#include <gtest/gtest.h>

#include <algorithm>

#include "picture/ChangeDetector.h"

namespace lumvane::picture {
namespace {

// 160 × 352 is the smallest picture with a thumbnail, and there each cell is exactly one 4 × 4
// block: cell (i, j) covers rows 4i to 4i + 3 and columns 4j to 4j + 3.
Picture grey(int width = 160, int height = 352, std::uint8_t level = 100) {
    auto picture = Picture::make(width, height);
    std::fill(picture->luma.begin(), picture->luma.end(), level);
    return *picture;
}

void raiseCell(Picture& picture, int row, int column, int by) {
    for (int y = row * 4; y < row * 4 + 4; ++y) {
        for (int x = column * 4; x < column * 4 + 4; ++x) {
            auto& byte = picture.luma[static_cast<std::size_t>(y * picture.lumaStride + x)];
            byte = static_cast<std::uint8_t>(byte + by);
        }
    }
}

// Raises `cells` cells of the compared rows (from row 4 on) by `by`.
Picture withRaisedCells(int cells, int by) {
    Picture picture = grey();
    for (int index = 0; index < cells; ++index)
        raiseCell(picture, 4 + index / 40, index % 40, by);
    return picture;
}

TEST(ChangeDetectorTest, MeanDifferenceAboveOneAndAHalfIsAChange) {
    // 3,360 compared cells: half of them 3 apart is a mean of exactly 1.5.
    struct Case {
        const char* what;
        int cells;
        int by;
        bool changed;
    };
    const Case cases[] = {
        {"same picture", 0, 0, false},         {"mean exactly 1.5", 1680, 3, false},
        {"just above 1.5", 1681, 3, true},     {"one cell far apart", 1, 200, false},
        {"every cell 2 apart", 3360, 2, true},
    };
    for (const auto& each : cases) {
        ChangeDetector detector;
        EXPECT_FALSE(detector.isChanged(grey())) << each.what;
        EXPECT_EQ(detector.isChanged(withRaisedCells(each.cells, each.by)), each.changed) << each.what;
    }
}

TEST(ChangeDetectorTest, TopFourRowsNeverCount) {
    ChangeDetector detector;
    EXPECT_FALSE(detector.isChanged(grey()));
    Picture statusBar = grey();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 40; ++column)
            raiseCell(statusBar, row, column, 150);
    }
    EXPECT_FALSE(detector.isChanged(statusBar));

    // The same change one row lower counts.
    Picture below = statusBar;
    for (int column = 0; column < 40; ++column)
        raiseCell(below, 4, column, 150);
    for (int column = 0; column < 40; ++column)
        raiseCell(below, 5, column, 150);
    EXPECT_TRUE(detector.isChanged(below));
}

TEST(ChangeDetectorTest, FirstPictureAfterResetIsNoChange) {
    ChangeDetector detector;
    EXPECT_FALSE(detector.isChanged(grey(160, 352, 20)));
    EXPECT_TRUE(detector.isChanged(grey(160, 352, 200)));
    detector.reset();
    EXPECT_FALSE(detector.isChanged(grey(160, 352, 20)));
}

TEST(ChangeDetectorTest, SmallPictureIsAlwaysChangedAndNotKept) {
    ChangeDetector detector;
    EXPECT_FALSE(detector.isChanged(grey(160, 352, 20)));
    for (const auto& [width, height] : {std::pair{159, 352}, std::pair{160, 351}, std::pair{2, 2}}) {
        const Picture small = grey(width, height, 20);
        EXPECT_FALSE(ChangeDetector::thumbnail(small)) << width << "×" << height;
        EXPECT_TRUE(detector.isChanged(small)) << width << "×" << height;
        EXPECT_TRUE(detector.isChanged(small)) << width << "×" << height;
    }
    // The last full picture is still the one compared with.
    EXPECT_TRUE(detector.isChanged(grey(160, 352, 200)));
}

TEST(ChangeDetectorTest, ThumbnailCellsAreTruncatedMeansOfTheirBlocks) {
    Picture picture = grey(320, 704, 0);
    // Cell (10, 7) starts at row 704 × 10 / 88 = 80 and column 320 × 7 / 40 = 56.
    for (int y = 80; y < 84; ++y) {
        for (int x = 56; x < 60; ++x)
            picture.luma[static_cast<std::size_t>(y * picture.lumaStride + x)] =
                static_cast<std::uint8_t>(x + y);
    }
    const auto cells = ChangeDetector::thumbnail(picture);
    ASSERT_TRUE(cells);
    // Sum of x + y over the block: 16 × (57.5 + 81.5) = 2,224; 2,224 / 16 = 139.
    EXPECT_EQ((*cells)[10 * 40 + 7], 139);
    EXPECT_EQ(std::count((*cells).begin(), (*cells).end(), 0), 3519);
}

}  // namespace
}  // namespace lumvane::picture
