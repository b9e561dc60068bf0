/*
 * Checks picture memory that a writer creates under a name and a reader opens by that name.
 * Pictures are either published whole or drawn in place, in the order begin, copy from the newest,
 * end. The tests then look at the newest picture's bytes, its slot, the seed and whether a picture
 * taken earlier is still intact.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/simulator/SurfaceMemory.h"

namespace lumvane::platform {
namespace {

std::string uniqueName() {
    static int count = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // surfaces within one program apart.
    return "/lvsim-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

TEST(SurfaceMemory, ReaderSeesEachPictureAndItsSeed) {
    auto writer = SurfaceMemory::create(uniqueName(), 3, 2);
    ASSERT_TRUE(writer);
    auto reader = SurfaceMemory::open(writer->name());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->width(), 3);
    EXPECT_EQ(reader->height(), 2);
    EXPECT_EQ(reader->bytesPerRow(), 12);
    EXPECT_EQ(reader->pixelFormat(), kSurfaceFormatBGRA);
    const std::uint32_t before = reader->seed();
    const std::vector<std::uint8_t> picture(24, 7);
    writer->publish(picture.data(), 12);
    // Moved once as the write began and once as it ended.
    EXPECT_EQ(reader->seed(), before + 2);
    const auto newest = reader->newest();
    // Byte 23 is the last one: 2 rows of 12 bytes, so the whole picture must have arrived.
    EXPECT_EQ(newest.pixels[23], 7);
    EXPECT_TRUE(reader->intact(newest));
    writer->unlink();
    EXPECT_FALSE(SurfaceMemory::open(writer->name()));
}

TEST(SurfaceMemory, PictureBeingReadSurvivesTwoMoreWritesButNotThree) {
    auto writer = SurfaceMemory::create(uniqueName(), 1, 1);
    ASSERT_TRUE(writer);
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    writer->publish(pixel, 4);
    const auto reading = writer->newest();
    writer->publish(pixel, 4);
    writer->publish(pixel, 4);
    EXPECT_TRUE(writer->intact(reading));
    // The third write after `reading` was taken reuses its slot, so its pixels can no longer be
    // relied on.
    writer->publish(pixel, 4);
    EXPECT_FALSE(writer->intact(reading));
    writer->unlink();
}

// A picture drawn in place starts from what its slot held and takes the listed areas of the
// newest picture, clipped to the picture.
TEST(SurfaceMemory, PictureDrawnInPlaceTakesAreasOfTheNewest) {
    constexpr int kWidth = 6;
    constexpr int kHeight = 5;
    auto writer = SurfaceMemory::create(uniqueName(), kWidth, kHeight);
    ASSERT_TRUE(writer);
    // Slot contents by value: the newest holds 9 everywhere, the slot drawn next 1.
    const std::vector<std::uint8_t> ones(kWidth * kHeight * 4, 1);
    const std::vector<std::uint8_t> nines(kWidth * kHeight * 4, 9);
    writer->publish(ones.data(), kWidth * 4);
    writer->publish(ones.data(), kWidth * 4);
    writer->publish(nines.data(), kWidth * 4);
    // Areas are x, y, width, height. {-3, 4, 5, 9} spans x -3 to 1 and y 4 to 12, which clips to x
    // 0 and 1 in row 4. {5, -1, 4, 2} clips to the single pixel (5, 0), and the last area has no
    // width and takes nothing.
    const std::vector<SurfaceMemory::Area> areas = {{1, 1, 2, 2}, {-3, 4, 5, 9}, {5, -1, 4, 2}, {0, 0, 0, 3}};
    const std::uint32_t slot = writer->beginPicture();
    writer->copyFromNewest(areas);
    writer->endPicture();
    const auto newest = writer->newest();
    EXPECT_EQ(newest.slot, slot);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool taken =
                (x >= 1 && x < 3 && y >= 1 && y < 3) || (x < 2 && y == 4) || (x == 5 && y == 0);
            EXPECT_EQ(newest.pixels[(y * kWidth + x) * 4 + 2], taken ? 9 : 1) << x << "," << y;
        }
    }
    writer->unlink();
}

TEST(SurfaceMemory, RefusesWhatIsNotASurface) {
    EXPECT_FALSE(SurfaceMemory::open("/lvsim-test-absent"));
    EXPECT_FALSE(SurfaceMemory::create(uniqueName(), 0, 10));
}

}  // namespace
}  // namespace lumvane::platform
