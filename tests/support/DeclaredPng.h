#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/Image.h"

namespace lumvane::testing {

// A PNG of `pixels` whose header claims `width` × `height` instead: the header chunk rewritten,
// its checksum too, so a reader takes the claim until the short pixel data runs out.
inline core::Bytes pngDeclaring(const imaging::Image& pixels, std::uint32_t width, std::uint32_t height) {
    core::Bytes png = *imaging::encodePNG(pixels);
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    // The signature (8), the chunk's length (4) and type "IHDR" (4), then width and height; the
    // checksum covers the type and the 13 bytes of data.
    put(16, width);
    put(20, height);
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put(29, ~crc);
    return png;
}

}  // namespace lumvane::testing
