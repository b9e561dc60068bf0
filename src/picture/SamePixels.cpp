/*
 * Compares two pictures plane by plane, after their sizes, so that both sides of a plane share one
 * row length and row count.
 */
#include "picture/SamePixels.h"

#include <cstring>

namespace lumvane::picture {
namespace {

bool samePlane(const std::vector<std::uint8_t>& a, int strideA, const std::vector<std::uint8_t>& b,
               int strideB, int rowBytes, int rows) {
    // The last row needs only its pixels, not its padding: stride 8, 6 pixel bytes and 3 rows need
    // 8 * 2 + 6 = 22 bytes. With 0 rows the subtraction would wrap, so empty planes return before
    // the first call.
    const auto needed = [&](int stride) {
        return static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows - 1) +
               static_cast<std::size_t>(rowBytes);
    };
    if (rows <= 0 || rowBytes <= 0)
        return true;
    // A plane whose stride or buffer cannot hold its rows counts as different, which keeps the
    // memcmp calls below inside both buffers.
    if (strideA < rowBytes || strideB < rowBytes || a.size() < needed(strideA) || b.size() < needed(strideB))
        return false;
    // Tightly packed planes compare at once; otherwise only each row's pixels count.
    if (strideA == rowBytes && strideB == rowBytes)
        return std::memcmp(a.data(), b.data(), needed(strideA)) == 0;
    for (int row = 0; row < rows; ++row) {
        if (std::memcmp(a.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(strideA),
                        b.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(strideB),
                        static_cast<std::size_t>(rowBytes)) != 0)
            return false;
    }
    return true;
}

}  // namespace

bool hasSamePixels(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    return samePlane(a.luma, a.lumaStride, b.luma, b.lumaStride, a.width, a.height) &&
           samePlane(a.cb, a.chromaStride, b.cb, b.chromaStride, a.chromaWidth(), a.chromaHeight()) &&
           samePlane(a.cr, a.chromaStride, b.cr, b.chromaStride, a.chromaWidth(), a.chromaHeight());
}

}  // namespace lumvane::picture
