#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/simulator/SurfaceMemory.h"

namespace lumvane::platform {
namespace {

std::string uniqueName() {
    static int count = 0;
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
    writer->publish(pixel, 4);
    EXPECT_FALSE(writer->intact(reading));
    writer->unlink();
}

TEST(SurfaceMemory, RefusesWhatIsNotASurface) {
    EXPECT_FALSE(SurfaceMemory::open("/lvsim-test-absent"));
    EXPECT_FALSE(SurfaceMemory::create(uniqueName(), 0, 10));
}

}  // namespace
}  // namespace lumvane::platform
