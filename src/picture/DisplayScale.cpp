/*
 * Shrinks a framebuffer to a size the video peers can carry and converts it to I420.
 * displayScaledSize() picks even sides within the side limit and the block limit, and
 * scaleSurfacePixels() scales to that size before converting, so the colour conversion handles
 * only the smaller picture.
 */
#include "picture/DisplayScale.h"

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumvane::picture {
namespace {

// The most 16 × 16 blocks a frame may cover, so that every video peer can carry it.
constexpr int kMaximumBlocks = 3600;

// Clears the lowest bit after rounding: 9.2 becomes 8, and nothing falls below 2.
int evenSide(double side) {
    return std::max(2, static_cast<int>(std::round(side)) & ~1);
}

}  // namespace

std::pair<int, int> displayScaledSize(int width, int height, int maximumSide) {
    const int longer = std::max(width, height);
    int side = std::min(maximumSide, longer) & ~1;
    if (side < 3 || longer <= 0)
        return {2, 2};
    for (;;) {
        const double scale = static_cast<double>(side) / longer;
        const int targetWidth = evenSide(scale * width);
        const int targetHeight = evenSide(scale * height);
        if (((targetWidth + 15) / 16) * ((targetHeight + 15) / 16) <= kMaximumBlocks)
            return {targetWidth, targetHeight};
        if (side <= 4)
            return {2, 2};
        // A 2000 × 2000 picture with a limit of 1280 starts at 80 × 80 = 6400 blocks and shrinks
        // until 960 × 960 gives 60 × 60 = 3600.
        side -= 2;
    }
}

PictureRef scaleSurfacePixels(const SurfacePixels& pixels, int maximumSide) {
    if (pixels.bgra == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
        pixels.bytesPerRow < pixels.width * 4)
        return nullptr;
    const auto [width, height] = displayScaledSize(pixels.width, pixels.height, maximumSide);
    // The scaled BGRA picture lives only between the two steps; each strand thread keeps its own.
    thread_local std::vector<std::uint8_t> scaled;
    scaled.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // libyuv's ARGB means the bytes B, G, R, A in memory, so the BGRA pixels fit as they are.
    if (libyuv::ARGBScale(pixels.bgra, pixels.bytesPerRow, pixels.width, pixels.height, scaled.data(),
                          width * 4, width, height, libyuv::kFilterBox) != 0)
        return nullptr;
    auto picture = Picture::make(width, height);
    if (libyuv::ARGBToI420(scaled.data(), width * 4, picture->luma.data(), picture->lumaStride,
                           picture->cb.data(), picture->chromaStride, picture->cr.data(),
                           picture->chromaStride, width, height) != 0)
        return nullptr;
    return picture;
}

}  // namespace lumvane::picture
