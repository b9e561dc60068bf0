#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"

namespace lumvane::platform {

class SurfaceMemory;

// One picture of a device screen: BGRA rows without padding, as the screen's surface holds it
// (native portrait size) or turned. A plain value.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // height rows of width × 4 bytes
};

// A consistent copy of the surface's newest picture (copied again when the writer touched it
// meanwhile). Thread-safe; `surface` is borrowed.
ScreenPicture copyNewestPicture(const SurfaceMemory& surface);

// `picture` turned counter-clockwise by `quarterTurns` (0–3), the way the interface is shown
// upright; the picture itself for 0.
ScreenPicture turnedPicture(ScreenPicture picture, int quarterTurns);

// The zlib level screenshots are written with (with the run-length strategy and the left-neighbour
// filter): fast, since a screenshot is taken while someone waits for it.
inline constexpr int kScreenshotCompression = 1;

// Writes `picture` as an RGB PNG to `path`, complete or not at all: a file of a fresh name next to
// it (made with O_EXCL, so never through a link, mode 0600) is written and renamed over `path`.
// Fails with a one-line explanation.
core::Status<std::string> writePng(const ScreenPicture& picture, const std::string& path,
                                   int compression = kScreenshotCompression);

// Writes the surface's newest picture, turned counter-clockwise by `quarterTurns`, as writePng
// does. The picture is encoded straight from the surface (turned a band of rows at a time), and
// encoded again from a copy when the writer touched it meanwhile. Thread-safe; `surface` is
// borrowed.
core::Status<std::string> writeNewestPng(const SurfaceMemory& surface, int quarterTurns,
                                         const std::string& path, int compression = kScreenshotCompression);

}  // namespace lumvane::platform
