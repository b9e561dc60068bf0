#include "imaging/GreyOut.h"

#include <cstring>

namespace lumvane::imaging {
namespace {

// The lightness weights of red, green and blue (Rec. 709), in 256ths.
constexpr std::uint32_t kRedWeight = 54;
constexpr std::uint32_t kGreenWeight = 183;
constexpr std::uint32_t kBlueWeight = 19;
// 0.4 of the full scale.
constexpr std::uint32_t kDarkening = 102;

}  // namespace

std::uint8_t greyedLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::uint32_t lightness = (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue + 128) >> 8;
    return static_cast<std::uint8_t>(lightness > kDarkening ? lightness - kDarkening : 0);
}

Image greyedOut(const Image& image) {
    if (!image.isValid())
        return {};
    Image grey{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
    const std::size_t count = image.pixels.size() / 4;
    const std::uint8_t* from = image.pixels.data();
    std::uint8_t* to = grey.pixels.data();
    // Whole pixels at a time, in a loop the compiler can run on several at once.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from + i * 4, 4);
        const std::uint32_t blue = pixel & 0xFF;
        const std::uint32_t green = (pixel >> 8) & 0xFF;
        const std::uint32_t red = (pixel >> 16) & 0xFF;
        const std::uint32_t lightness =
            (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue + 128) >> 8;
        const std::uint32_t level = lightness > kDarkening ? lightness - kDarkening : 0;
        const std::uint32_t result = (pixel & 0xFF000000u) | (level << 16) | (level << 8) | level;
        std::memcpy(to + i * 4, &result, 4);
    }
    return grey;
}

}  // namespace lumvane::imaging
