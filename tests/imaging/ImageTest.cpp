/*
 * Checks turning, PNG coding, size reading and scaling of images held as four bytes per pixel.
 * Most pictures come from numbered(), whose pixel values show where each pixel went; numbers()
 * reads them back as a flat list. Damaged, foreign and oversized data must give an empty result,
 * so the tests check refusals beside the good cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/Image.h"
#include "support/DeclaredPng.h"

namespace lumvane::imaging {
namespace {

// A 3 × 2 image whose pixels are numbered 1 to 6 in reading order (in each byte of the pixel).
Image numbered() {
    Image image = Image::make(3, 2);
    for (std::size_t index = 0; index < 6; ++index)
        std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(index * 4), 4, index + 1);
    return image;
}

std::vector<int> numbers(const Image& image) {
    std::vector<int> values;
    // One byte per pixel is enough, because numbered() writes the same value to all four.
    for (std::size_t index = 0; index < image.pixels.size(); index += 4)
        values.push_back(image.pixels[index]);
    return values;
}

TEST(ImageTest, RotatesByQuarterTurnsAnticlockwise) {
    // 1 2 3
    // 4 5 6
    struct Case {
        int turns;
        int width;
        int height;
        std::vector<int> values;
    };
    // One turn moves the right column to the top row, so the result reads 3 6, 2 5, 1 4 and the
    // sides swap. Turns count modulo four, also below zero: 4 equals 0, and -1 equals 3.
    const Case cases[] = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {4, 3, 2, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, {3, 6, 2, 5, 1, 4}},
        {2, 3, 2, {6, 5, 4, 3, 2, 1}}, {3, 2, 3, {4, 1, 5, 2, 6, 3}}, {-1, 2, 3, {4, 1, 5, 2, 6, 3}},
    };
    for (const auto& each : cases) {
        const auto rotated = rotateImage(numbered(), each.turns);
        ASSERT_TRUE(rotated) << each.turns;
        EXPECT_EQ(rotated->width, each.width) << each.turns;
        EXPECT_EQ(rotated->height, each.height) << each.turns;
        EXPECT_EQ(numbers(*rotated), each.values) << each.turns;
    }
    // The size says 3 × 2 but there are no pixels; the turn must refuse this instead of reading
    // past the empty buffer.
    EXPECT_FALSE(rotateImage(Image{3, 2, {}}, 1));
}

TEST(ImageTest, PNGRoundTripAndDamagedData) {
    const Image image = numbered();
    const auto png = encodePNG(image);
    ASSERT_TRUE(png);
    const auto decoded = decodeImage(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->pixels, image.pixels);

    const Bytes truncated(png->begin(), png->begin() + static_cast<std::ptrdiff_t>(png->size() / 2));
    EXPECT_FALSE(decodeImage(truncated));
    EXPECT_FALSE(decodeImage(Bytes{0xFF, 0xD8, 0xFF, 0x00}));  // a JPEG's start and nothing else
    EXPECT_FALSE(decodeImage(Bytes{'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_FALSE(decodeImage({}));
    EXPECT_FALSE(encodePNG(Image{}));
}

TEST(ImageTest, DeclaredSizeIsReadAndCheckedBeforeDecoding) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool decodes;  // within the budget, the rewritten file still fails on its short data
    };
    // 4097 × 4096 is one column more than 4096 × 4096. The last size makes 10^12 pixels, which
    // does not fit 32 bits, so a product kept in that width would wrap to a smaller number.
    const Case cases[] = {
        {3, 2, true}, {4097, 4096, false}, {20'000, 20'000, false}, {1'000'000, 1'000'000, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(std::to_string(each.width) + " x " + std::to_string(each.height));
        const Bytes png = testing::pngDeclaring(numbered(), each.width, each.height);
        // Reading the size must succeed even for a picture that decoding then refuses, since it
        // reports what the header declares.
        const auto size = readImageSize(png);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, static_cast<int>(each.width));
        EXPECT_EQ(size->height, static_cast<int>(each.height));
        EXPECT_EQ(decodeImage(png).has_value(), each.decodes);
        EXPECT_EQ(decodeImageWithin(png, 16).has_value(), each.decodes);
    }
    // A budget of its own: the same picture refused under it.
    EXPECT_FALSE(decodeImage(*encodePNG(numbered()), 5));
    EXPECT_FALSE(readImageSize(Bytes{'G', 'I', 'F', '8', '9', 'a'}));
}

TEST(ImageTest, DecodesWithinTheShownSizeKeepingItsShape) {
    Image wide = Image::make(300, 200);
    std::fill(wide.pixels.begin(), wide.pixels.end(), 0x80);
    const Bytes png = *encodePNG(wide);
    struct Case {
        int side;
        int width;
        int height;
    };
    // The longer side is brought down to the limit and the other follows: 200 × 100 / 300 is 66.7,
    // rounded to 67. A limit of 1024 does not enlarge the picture, and a limit of 1 still leaves
    // one pixel of height.
    for (const Case each : {Case{100, 100, 67}, Case{300, 300, 200}, Case{1024, 300, 200}, Case{1, 1, 1}}) {
        const auto image = decodeImageWithin(png, each.side);
        ASSERT_TRUE(image) << each.side;
        EXPECT_EQ(image->width, each.width) << each.side;
        EXPECT_EQ(image->height, each.height) << each.side;
    }
}

TEST(ImageTest, ScalesToTheGivenSize) {
    Image white = Image::make(40, 20);
    std::fill(white.pixels.begin(), white.pixels.end(), 0xFF);
    // A height of 0 is raised to 1, so the result has 10 × 1 pixels, or 40 bytes. They must all
    // stay 0xFF: scaling may not mix in darkness at the borders.
    const auto scaled = scaleImage(white, 10, 0);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, 10);
    EXPECT_EQ(scaled->height, 1);
    EXPECT_EQ(scaled->pixels, std::vector<std::uint8_t>(40, 0xFF));
    EXPECT_EQ(scaleImage(white, 40, 20)->pixels, white.pixels);
}

}  // namespace
}  // namespace lumvane::imaging
