/*
 * Reduces each picture to a small grid of brightness means and compares it with the grid kept from
 * the call before. isChanged() replaces that grid even when it reports no change, so a slow drift
 * is measured step by step and not as a sum.
 */
#include "picture/ChangeDetector.h"

#include <cstdlib>

namespace lumvane::picture {

std::optional<ChangeDetector::Thumbnail> ChangeDetector::thumbnail(const Picture& picture) {
    const int width = picture.width;
    const int height = picture.height;
    if (width < kMinimumWidth || height < kMinimumHeight || picture.lumaStride < width ||
        picture.luma.size() <
            static_cast<std::size_t>(picture.lumaStride) * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    Thumbnail cells{};
    const std::uint8_t* luma = picture.luma.data();
    const auto stride = static_cast<std::size_t>(picture.lumaStride);
    for (int i = 0; i < kRows; ++i) {
        // Integer steps: the 4×4 block at the top left of each cell, always inside the picture
        // since both sides are far above four cells' width.
        const auto y = static_cast<std::size_t>(height * i / kRows);
        for (int j = 0; j < kColumns; ++j) {
            const auto x = static_cast<std::size_t>(width * j / kColumns);
            unsigned sum = 0;
            for (std::size_t row = y; row < y + 4; ++row) {
                const std::uint8_t* bytes = luma + row * stride + x;
                sum += static_cast<unsigned>(bytes[0]) + bytes[1] + bytes[2] + bytes[3];
            }
            // Sixteen samples add up to at most 4080, so the shift by 4 gives their mean, at most
            // 255.
            cells[static_cast<std::size_t>(i * kColumns + j)] = static_cast<std::uint8_t>(sum >> 4);
        }
    }
    return cells;
}

bool ChangeDetector::isChanged(const Picture& picture) {
    const auto cells = thumbnail(picture);
    if (!cells)
        return true;
    if (!previous_) {
        previous_ = cells;
        return false;
    }
    // Skips 4 × 40 = 160 of the 3520 cells. The other 3360 must differ by more than 5040 in total
    // to pass the threshold of 1.5.
    constexpr std::size_t kFirstCompared = kIgnoredRows * kColumns;
    long total = 0;
    for (std::size_t index = kFirstCompared; index < cells->size(); ++index)
        total += std::abs(static_cast<int>((*cells)[index]) - static_cast<int>((*previous_)[index]));
    previous_ = cells;
    const double mean = static_cast<double>(total) / static_cast<double>(cells->size() - kFirstCompared);
    return mean > kThreshold;
}

}  // namespace lumvane::picture
