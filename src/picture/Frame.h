#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "imaging/Image.h"
#include "picture/Picture.h"
#include "picture/Quality.h"

namespace lumvane::picture {

class HardwareJPEG;

// One published picture of a simulator, shared by the viewers, the deliveries and the stage. Its
// JPEG is made on first request once per quality and kept; a failed encode is not kept.
// Thread-safe: the JPEG cache has its own lock, taken before the encoder's.
class Frame {
  public:
    // Keeps `quarterTurns` modulo 4.
    Frame(PictureRef pixelBuffer, std::shared_ptr<HardwareJPEG> encoder, int quarterTurns)
        : pixelBuffer_(std::move(pixelBuffer)),
          encoder_(std::move(encoder)),
          quarterTurns_(quarterTurns & 3) {}

    const PictureRef& pixelBuffer() const { return pixelBuffer_; }
    int quarterTurns() const { return quarterTurns_; }

    // The JPEG bytes at that quality, or none when the encoder fails. Blocks while it encodes.
    std::optional<std::string> jpeg(Quality quality) const;

    // The picture as a BGRA image (opaque), for the owner's stage and for PNG files: made on the
    // first request and kept; none when the frame has no picture.
    std::shared_ptr<const imaging::Image> picture() const;

  private:
    PictureRef pixelBuffer_;
    std::shared_ptr<HardwareJPEG> encoder_;
    int quarterTurns_ = 0;
    mutable std::mutex jpegsLock_;
    mutable std::map<Quality, std::string> jpegs_;
    mutable std::mutex pictureLock_;
    mutable std::shared_ptr<const imaging::Image> picture_;  // Guarded by pictureLock_.
};

using FrameRef = std::shared_ptr<const Frame>;

}  // namespace lumvane::picture
