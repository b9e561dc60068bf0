#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/Base64.h"  // Bytes

namespace lumvane::imaging {

using core::Bytes;

// A plain bitmap: 32-bit pixels, B, G, R, A in memory, rows of exactly `width` × 4 bytes, top row
// first. What the screenshots, the icons and the stage's mirror pass around.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // True when the size is positive and the pixels fill it.
    bool isValid() const;
    // An image of that size with every byte zero. Requires: width and height above 0.
    static Image make(int width, int height);
};

// The image as PNG (with its alpha); none when it is not valid or writing fails.
std::optional<Bytes> encodePNG(const Image& image);

// The most pixels an image is decoded with: 4096 × 4096, 64 MB of pixels.
inline constexpr std::int64_t kImagePixelBudget = std::int64_t{4096} * 4096;

// A width and height, as an image's header declares them.
struct ImageSize {
    int width = 0;
    int height = 0;
};

// The size PNG or JPEG bytes declare in their header, read without decoding a pixel; none for
// anything else or a header that cannot be read.
std::optional<ImageSize> readImageSize(const Bytes& data);

// The first image of PNG or JPEG bytes; none for anything else, a damaged file, or one whose header
// declares more than `pixelBudget` pixels (refused before any pixel memory is taken).
std::optional<Image> decodeImage(const Bytes& data, std::int64_t pixelBudget = kImagePixelBudget);

// The same, scaled down (never up) to fit `longestSide` × `longestSide`, its shape kept; a JPEG is
// decoded at the smallest scale its coder offers that still covers that size. Requires:
// `longestSide` above 0.
std::optional<Image> decodeImageWithin(const Bytes& data, int longestSide,
                                       std::int64_t pixelBudget = kImagePixelBudget);

// The image turned by `quarterTurns` quarter turns anticlockwise (taken modulo 4): the same image
// for 0, width and height swapped for an odd number. None when the image is not valid.
std::optional<Image> rotateImage(const Image& image, int quarterTurns);

// The image scaled to `width` × `height` (each at least 1) with a box filter; the same image when
// it has that size already. None when the image is not valid or scaling fails.
std::optional<Image> scaleImage(const Image& image, int width, int height);

}  // namespace lumvane::imaging
