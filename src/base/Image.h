#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/Base64.h"  // Bytes

namespace lumvane::core {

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

// The first image of PNG or JPEG bytes; none for anything else or a damaged file.
std::optional<Image> decodeImage(const Bytes& data);

// The image turned by `quarterTurns` quarter turns anticlockwise (taken modulo 4): the same image
// for 0, width and height swapped for an odd number. None when the image is not valid.
std::optional<Image> rotateImage(const Image& image, int quarterTurns);

// The image scaled to `width` × `height` (each at least 1) with a box filter; the same image when
// it has that size already. None when the image is not valid or scaling fails.
std::optional<Image> scaleImage(const Image& image, int width, int height);

}  // namespace lumvane::core
