#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumvane::picture {

// One picture in planar 4:2:0 Y'CbCr, video range (luma 16–235, chroma 16–240), as the display
// scales it from the simulator's framebuffer: a full-size luma plane and two chroma planes of half
// the width and half the height (rounded up). Width and height are even for every picture the
// display makes. Immutable once made and shared by reference (`std::shared_ptr<const Picture>`)
// between the display, the viewers, the JPEG encoder and the video peers.
struct Picture {
    int width = 0;
    int height = 0;
    int lumaStride = 0;    // bytes per row of `luma`
    int chromaStride = 0;  // bytes per row of `cb` and `cr`
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }

    // A picture of that size with tightly packed planes, its bytes unset.
    // Requires: width and height above 0.
    static std::shared_ptr<Picture> make(int width, int height) {
        auto picture = std::make_shared<Picture>();
        picture->width = width;
        picture->height = height;
        picture->lumaStride = width;
        picture->chromaStride = picture->chromaWidth();
        picture->luma.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const auto chroma = static_cast<std::size_t>(picture->chromaStride) *
                            static_cast<std::size_t>(picture->chromaHeight());
        picture->cb.resize(chroma);
        picture->cr.resize(chroma);
        return picture;
    }
};

using PictureRef = std::shared_ptr<const Picture>;

}  // namespace lumvane::picture
