/*
 * Makes a darkened grey copy of an image with four bytes per pixel, keeping the fourth byte. An
 * invalid image gives an empty one.
 */
#include "base/GreyOut.h"

#include <algorithm>

namespace lumvane::core {
namespace {

// The lightness weights of red, green and blue (Rec. 709), in 256ths.
constexpr int kRedWeight = 54;
constexpr int kGreenWeight = 183;
constexpr int kBlueWeight = 19;
// 0.4 of the full scale.
constexpr int kDarkening = 102;

}  // namespace

std::uint8_t greyedLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The weights add up to 256, so white stays 255 before darkening and ends at 153; adding 128
    // rounds to nearest.
    const int lightness = (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue + 128) >> 8;
    // Levels below 102 would go negative and wrap in the cast, so they stop at black.
    return static_cast<std::uint8_t>(std::max(lightness - kDarkening, 0));
}

Image greyedOut(const Image& image) {
    if (!image.isValid())
        return {};
    Image grey{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
    const std::uint8_t* from = image.pixels.data();
    std::uint8_t* to = grey.pixels.data();
    const std::size_t count = image.pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 4) {
        // Pixels hold blue first and red third, hence the reversed indices.
        const std::uint8_t level = greyedLevel(from[2], from[1], from[0]);
        to[0] = level;
        to[1] = level;
        to[2] = level;
        to[3] = from[3];
    }
    return grey;
}

}  // namespace lumvane::core
