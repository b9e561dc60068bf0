#include "picture/Frame.h"

#include <libyuv/convert_argb.h>

#include "picture/HardwareJPEG.h"

namespace lumvane::picture {

std::optional<std::string> Frame::jpeg(Quality quality) const {
    // Held across the encode, so two requests for the same quality never encode twice; the
    // encoder's own lock is taken inside this one.
    std::scoped_lock lock(jpegsLock_);
    if (const auto found = jpegs_.find(quality); found != jpegs_.end())
        return found->second;
    std::optional<std::string> bytes;
    if (pixelBuffer_ && encoder_)
        bytes = encoder_->encode(*pixelBuffer_, longestSide(quality), jpegQuality(quality));
    if (bytes)
        jpegs_.emplace(quality, *bytes);
    else
        jpegs_.erase(quality);
    return bytes;
}

std::shared_ptr<const imaging::Image> Frame::picture() const {
    std::scoped_lock lock(pictureLock_);
    if (picture_ || !pixelBuffer_ || pixelBuffer_->width <= 0 || pixelBuffer_->height <= 0)
        return picture_;
    const Picture& source = *pixelBuffer_;
    auto image = imaging::Image::make(source.width, source.height);
    // libyuv's ARGB is B, G, R, A in memory, as the image keeps it; the alpha comes out opaque.
    if (libyuv::I420ToARGB(source.luma.data(), source.lumaStride, source.cb.data(), source.chromaStride,
                           source.cr.data(), source.chromaStride, image.pixels.data(), source.width * 4,
                           source.width, source.height) == 0)
        picture_ = std::make_shared<const imaging::Image>(std::move(image));
    return picture_;
}

}  // namespace lumvane::picture
