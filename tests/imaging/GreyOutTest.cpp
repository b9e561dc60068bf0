/*
 * Checks the greying of pictures, first the level worked out for single colours, then a whole
 * image with its size and alpha.
 */
#include <gtest/gtest.h>

#include "imaging/GreyOut.h"

namespace lumvane::imaging {
namespace {

TEST(GreyOutTest, GreysByLightnessAndDarkensByFourTenths) {
    struct Case {
        const char* name;
        std::uint8_t red, green, blue;
        std::uint8_t level;
    };
    // Darkening subtracts 102 (0.4 × 255) and stops at 0: white gives 255 - 102 = 153, and grey 90
    // gives 0, not 54. Green weighs far more than red, so pure green keeps 80 while pure red ends
    // black.
    const Case cases[] = {
        {"white", 255, 255, 255, 153}, {"black", 0, 0, 0, 0},     {"darkGreyGoesBlack", 90, 90, 90, 0},
        {"pureGreen", 0, 255, 0, 80},  {"pureRed", 255, 0, 0, 0}, {"lightBlue", 128, 192, 255, 81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(greyedLevel(c.red, c.green, c.blue), c.level);
    }
}

TEST(GreyOutTest, GreysEveryPixelAndKeepsAlpha) {
    Image image = Image::make(2, 1);
    // B, G, R, A: white opaque, then half-transparent pure green.
    image.pixels = {255, 255, 255, 255, 0, 255, 0, 128};
    const Image grey = greyedOut(image);
    EXPECT_EQ(grey.width, 2);
    EXPECT_EQ(grey.height, 1);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{153, 153, 153, 255, 80, 80, 80, 128}));
    EXPECT_FALSE(greyedOut(Image{}).isValid());
}

}  // namespace
}  // namespace lumvane::imaging
