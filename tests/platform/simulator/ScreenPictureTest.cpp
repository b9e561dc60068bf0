// Screen pictures as screenshots show them: turned upright, and written as complete PNG files.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/simulator/Orientation.h"
#include "platform/simulator/SurfaceMemory.h"
#include "platform/simulator/capture/ScreenPicture.h"
#include "platform/system/AtomicFile.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

// A picture of width × height whose pixel (x, y) has blue = x, green = y, red = 200.
ScreenPicture gradient(int width, int height) {
    ScreenPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.bgra.insert(picture.bgra.end(),
                                {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, 255});
        }
    }
    return picture;
}

// The (x, y) that pixel (x, y) of the turned picture came from, as "x,y".
std::string origin(const ScreenPicture& picture, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                            static_cast<std::size_t>(x)) *
                           4;
    return std::to_string(picture.bgra[at]) + "," + std::to_string(picture.bgra[at + 1]);
}

TEST(ScreenPicture, TurnsCounterClockwiseByTheInterfaceOrientation) {
    struct Case {
        std::uint32_t orientation;
        int width;
        int height;
        std::string topLeft;
        std::string topRight;
    };
    // The source is 3 wide and 2 high; its top right corner is (2,0), bottom left (0,1).
    const Case cases[] = {
        {1, 3, 2, "0,0", "2,0"}, {4, 2, 3, "2,0", "2,1"},  // one quarter: the right edge comes on top
        {2, 3, 2, "2,1", "0,1"}, {3, 2, 3, "0,1", "0,0"}, {9, 3, 2, "0,0", "2,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto turned = turnedPicture(gradient(3, 2), interfaceQuarterTurns(c.orientation).value_or(0));
        EXPECT_EQ(turned.width, c.width);
        EXPECT_EQ(turned.height, c.height);
        EXPECT_EQ(origin(turned, 0, 0), c.topLeft);
        EXPECT_EQ(origin(turned, turned.width - 1, 0), c.topRight);
    }
}

TEST(ScreenOrientation, InterfaceTable) {
    for (const auto& [value, turns] :
         {std::pair{0u, std::optional<int>()}, {1u, 0}, {2u, 2}, {3u, 3}, {4u, 1}, {5u, std::nullopt}}) {
        EXPECT_EQ(interfaceQuarterTurns(value), turns) << value;
    }
}

TEST(ScreenPicture, WritesACompleteRgbPng) {
    testing::TempFolder folder;
    const std::string path = folder.file("shot.png");
    ASSERT_TRUE(writePng(gradient(5, 4), path));
    const std::string bytes = readWholeFile(path).value();
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\x49\x45\x4E\x44\xAE\x42\x60\x82", 8));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 4u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const std::size_t pixel = (2 * 5 + 3) * 3;  // (3, 2)
    EXPECT_EQ(rgb[pixel], 200);
    EXPECT_EQ(rgb[pixel + 1], 2);
    EXPECT_EQ(rgb[pixel + 2], 3);
    EXPECT_FALSE(writePng(gradient(5, 4), folder.file("missing/shot.png")));
}

// In a folder others can write to, a link planted where the partial file was once named leads
// nowhere, and the picture is this user's alone.
TEST(ScreenPicture, WritesAFileOfItsOwnReadableByItsUserOnly) {
    testing::TempFolder folder;
    const std::string path = folder.file("shot.png");
    const std::string victim = folder.file("victim");
    std::ofstream(victim) << "kept";
    std::filesystem::create_symlink(victim, path + ".partial-" + std::to_string(::getpid()));
    ASSERT_TRUE(writePng(gradient(5, 4), path));
    EXPECT_EQ(readWholeFile(victim).value(), "kept");
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Straight from the surface, or turned a band of rows at a time, the file holds the same picture
// writePng makes of a turned copy; the picture spans several bands and ends in a part of one.
TEST(ScreenPicture, WritesTheSurfacesNewestPicture) {
    testing::TempFolder folder;
    constexpr int kWidth = 45;
    constexpr int kHeight = 70;
    auto surface =
        SurfaceMemory::create("/lvsim-test-" + std::to_string(::getpid()) + "-picture", kWidth, kHeight);
    ASSERT_TRUE(surface);
    surface->unlink();
    surface->publish(gradient(kWidth, kHeight).bgra.data(), kWidth * 4);
    for (const int turns : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(turns);
        ASSERT_TRUE(writeNewestPng(*surface, turns, folder.file("straight.png")));
        ASSERT_TRUE(writePng(turnedPicture(gradient(kWidth, kHeight), turns), folder.file("copied.png")));
        EXPECT_EQ(readWholeFile(folder.file("straight.png")).value(),
                  readWholeFile(folder.file("copied.png")).value());
    }
}

}  // namespace
}  // namespace lumvane::platform
