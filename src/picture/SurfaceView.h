#pragma once

#include <cstdint>

namespace lumvane::picture {

// A borrowed view of a framebuffer surface as it is mapped: 32-bit pixels, B, G, R, A in memory
// (the alpha byte is ignored), `stride` bytes per row. The bytes must stay mapped and unchanged
// while a call that takes the view runs.
struct SurfaceView {
    const std::uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    // True when the view describes readable pixels: a pointer, a positive size and rows at least
    // four bytes per pixel long.
    bool isValid() const {
        return bytes != nullptr && width > 0 && height > 0 &&
               static_cast<std::int64_t>(stride) >= static_cast<std::int64_t>(width) * 4;
    }
};

}  // namespace lumvane::picture
