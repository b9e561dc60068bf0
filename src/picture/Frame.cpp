#include "picture/Frame.h"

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

}  // namespace lumvane::picture
