#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/Picture.h"
#include "picture/PictureSize.h"
#include "picture/SurfaceView.h"

namespace lumvane::picture {

// Turns a simulator's full-size framebuffer into the small 4:2:0 picture of the frame road: a box
// filter down to `scaledSize`, then BGRA to Y'CbCr (BT.601, video range). Keeps its scratch
// buffer and a few pictures across calls, so a steady stream of same-sized surfaces allocates
// nothing once the first pictures are back. One per open display; not thread-safe: only the
// display's strand calls it.
class FrameScaler {
  public:
    // The longest side the display asks for.
    static constexpr int kMaximumSide = 1440;
    // The most 16×16 blocks a picture covers: what a level 3.1 H.264 stream carries.
    static constexpr int kMaximumBlocks = 3600;

    // The picture of `source` at `scaledSize(source, maximumSide)`, or none when the view is not
    // valid or the conversion fails. The view is read during the call only.
    PictureRef scale(const SurfaceView& source, int maximumSide = kMaximumSide);

    // The size a `width` × `height` surface is scaled to: both sides even, the longer one at most
    // `maximumSide`, at most `kMaximumBlocks` blocks of 16 × 16 pixels; 2 × 2 when nothing fits.
    static PictureSize scaledSize(int width, int height, int maximumSide);

  private:
    // A picture of the pool that nobody holds any more, or a new one.
    std::shared_ptr<Picture> freePicture();

    PictureSize sourceSize_;
    int maximumSide_ = 0;
    PictureSize targetSize_;
    std::vector<std::uint8_t> scaled_;  // BGRA at `targetSize_`
    // Pictures at `targetSize_` handed out before; one whose only owner is the pool is reused.
    std::vector<std::shared_ptr<Picture>> pool_;
};

}  // namespace lumvane::picture
