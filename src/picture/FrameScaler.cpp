#include "picture/FrameScaler.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "libyuv/convert_from_argb.h"
#include "libyuv/scale_argb.h"

namespace lumvane::picture {

namespace {

// Pictures kept for reuse: the newest frame, one being encoded or sent and one being made.
constexpr std::size_t kPoolLimit = 4;

// Rounded to the nearest integer (halves away from zero), lowest bit cleared, at least 2.
int evenSide(double side) {
    return std::max(2, static_cast<int>(std::lround(side)) & ~1);
}

// Output rows scaled and converted together; even, so that each band starts on a chroma row.
constexpr int kBandRows = 16;

// Converts `rows` BGRA rows into the picture's rows from `top` on. Requires: `top` even.
bool convertRows(const std::uint8_t* bgra, int stride, Picture& picture, int top, int rows) {
    const auto lumaOffset = static_cast<std::size_t>(top) * static_cast<std::size_t>(picture.lumaStride);
    const auto chromaOffset =
        static_cast<std::size_t>(top / 2) * static_cast<std::size_t>(picture.chromaStride);
    return libyuv::ARGBToI420(bgra, stride, picture.luma.data() + lumaOffset, picture.lumaStride,
                              picture.cb.data() + chromaOffset, picture.chromaStride,
                              picture.cr.data() + chromaOffset, picture.chromaStride, picture.width,
                              rows) == 0;
}

int blocks(int side) {
    return (side + 15) / 16;
}

}  // namespace

PictureSize FrameScaler::scaledSize(int width, int height, int maximumSide) {
    const int longer = std::max(width, height);
    int side = std::min(maximumSide, longer) & ~1;
    if (side < 3 || longer <= 0)
        return {2, 2};
    while (true) {
        const double factor = static_cast<double>(side) / static_cast<double>(longer);
        const PictureSize size{evenSide(factor * width), evenSide(factor * height)};
        if (static_cast<long>(blocks(size.width)) * blocks(size.height) <= kMaximumBlocks)
            return size;
        if (side <= 4)
            return {2, 2};
        side -= 2;
    }
}

std::shared_ptr<Picture> FrameScaler::freePicture() {
    for (auto& picture : pool_) {
        if (picture.use_count() == 1) {
            // The last other owner let go with a release decrement; this fence pairs with it, so
            // its reads of the bytes are done before they are written again.
            std::atomic_thread_fence(std::memory_order_acquire);
            return picture;
        }
    }
    auto picture = Picture::make(targetSize_.width, targetSize_.height);
    if (pool_.size() < kPoolLimit)
        pool_.push_back(picture);
    return picture;
}

PictureRef FrameScaler::scale(const SurfaceView& source, int maximumSide) {
    if (!source.isValid())
        return nullptr;
    if (source.width != sourceSize_.width || source.height != sourceSize_.height ||
        maximumSide != maximumSide_) {
        sourceSize_ = {source.width, source.height};
        maximumSide_ = maximumSide;
        const PictureSize target = scaledSize(source.width, source.height, maximumSide);
        if (target != targetSize_) {
            targetSize_ = target;
            pool_.clear();
        }
    }
    const int width = targetSize_.width;
    const int height = targetSize_.height;
    auto picture = freePicture();
    if (width == source.width && height == source.height)
        return convertRows(source.bytes, source.stride, *picture, 0, height) ? picture : nullptr;
    // Scaled a band at a time, each band converted while it is still in the cache; the bands give
    // the same pixels as one pass.
    scaled_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        if (libyuv::ARGBScaleClip(source.bytes, source.stride, source.width, source.height, scaled_.data(),
                                  width * 4, width, height, 0, top, width, rows, libyuv::kFilterBox) != 0 ||
            !convertRows(scaled_.data() + static_cast<std::size_t>(top) * static_cast<std::size_t>(width) * 4,
                         width * 4, *picture, top, rows)) {
            return nullptr;
        }
    }
    return picture;
}

}  // namespace lumvane::picture
