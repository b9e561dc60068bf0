#pragma once

#include <compare>

namespace lumvane::picture {

// The width and height of a picture in pixels.
struct PictureSize {
    int width = 0;
    int height = 0;

    friend auto operator<=>(const PictureSize&, const PictureSize&) = default;
};

}  // namespace lumvane::picture
