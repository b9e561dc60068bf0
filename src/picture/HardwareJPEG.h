#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "picture/Picture.h"
#include "picture/PictureSize.h"

namespace lumvane::picture {

// The JPEG encoder of one simulator's pictures. It keeps one encoder with its scratch planes per
// output size, at most `kMaximumSizes`, so that switching between the qualities and between
// orientations makes none anew; the size asked for longest ago goes first. The pictures are video
// range and a JPEG is full range: the encoder stretches the levels so that colours are right in a
// browser.
// Thread-safe: one lock is held for the whole of an encode, so a simulator's encodes run one at a
// time. Callers that hold a frame's JPEG lock take this one inside it, never the reverse.
class HardwareJPEG {
  public:
    using Size = PictureSize;

    static constexpr std::size_t kMaximumSizes = 8;

    HardwareJPEG();
    ~HardwareJPEG();
    HardwareJPEG(const HardwareJPEG&) = delete;
    HardwareJPEG& operator=(const HardwareJPEG&) = delete;

    // The JPEG of `picture`, scaled down so that its longer side is at most `maximumSide` when one
    // is given, at `quality` from 0 to 1; none when the output would be 1 pixel wide or high, the
    // encoder for its size cannot be made or the encode fails. Blocks while it encodes.
    std::optional<std::string> encode(const Picture& picture, std::optional<int> maximumSide, double quality);

    // The size a `width` × `height` picture is encoded at: both sides even, the longer at most
    // `maximumSide` when one is given.
    static Size outputSize(int width, int height, std::optional<int> maximumSide);

    // The output sizes that have an encoder now, in size order.
    std::vector<Size> sizesForTest() const;
    // How many encodes have started.
    std::int64_t frameNumberForTest() const;

  private:
    struct Session;

    // The encoder of that size, made when missing; the least recently asked size goes when the
    // map is full. None when it cannot be made; nothing is kept then, so the next request of the
    // size tries again. Requires: `lock_` held.
    Session* session(Size size);

    mutable std::mutex lock_;  // held for the whole of one encode
    // Guarded by lock_:
    std::map<Size, std::unique_ptr<Session>> sessions_;
    std::map<Size, std::int64_t> lastUse_;  // the frame number when each size was last asked for
    std::int64_t frameNumber_ = 0;          // raised by one before every encode
};

}  // namespace lumvane::picture
