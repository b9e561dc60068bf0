#pragma once

#include <cstdint>

#include "imaging/Image.h"

namespace lumvane::imaging {

// The look of a screen that nobody outside may see: its colours turned to grey by their lightness
// and then made 0.4 darker (on a scale of 0 to 1), black at the bottom.

// The grey level of one colour, each channel 0...255.
std::uint8_t greyedLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The image with every pixel greyed out, its alpha kept; an invalid image gives an empty one.
Image greyedOut(const Image& image);

}  // namespace lumvane::imaging
