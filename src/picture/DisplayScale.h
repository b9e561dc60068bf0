#pragma once

#include <utility>

#include "picture/DisplayDevice.h"
#include "picture/Picture.h"

namespace lumvane::picture {

// The display's scale step: a framebuffer picture scaled (box filter) to the frame size for
// `maximumSide` and converted to a 4:2:0 video-range picture, straight from the surface's pixels.
// None when the pixels are not there. Thread-safe.
PictureRef scaleSurfacePixels(const SurfacePixels& pixels, int maximumSide);

// The frame size for a `width` × `height` picture: the longer side at most `maximumSide`, both
// sides even, and at most 3,600 blocks of 16 × 16 pixels.
std::pair<int, int> displayScaledSize(int width, int height, int maximumSide);

}  // namespace lumvane::picture
