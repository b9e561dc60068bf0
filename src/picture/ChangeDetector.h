#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "picture/Picture.h"

namespace lumvane::picture {

// Tells whether a new picture differs visibly from the last one, from a coarse thumbnail of its
// luma plane: 88 rows of 40 cells, each the mean of a 4×4 block. The top 4 rows (the status bar
// with its clock) are left out of the comparison. One per video source; not thread-safe: the video
// source calls it under its own state lock.
class ChangeDetector {
  public:
    static constexpr int kRows = 88;
    static constexpr int kColumns = 40;
    static constexpr int kIgnoredRows = 4;
    // Smallest picture that gives a thumbnail; a smaller one counts as changed every time.
    static constexpr int kMinimumWidth = 160;
    static constexpr int kMinimumHeight = 352;
    // A mean absolute difference per compared cell above this is a visible change.
    static constexpr double kThreshold = 1.5;

    using Thumbnail = std::array<std::uint8_t, kRows * kColumns>;

    // The visible-change test of `picture`, which then becomes the one compared with next. The
    // first picture after a reset is no change; a picture too small for a thumbnail is always a
    // change and is not kept.
    bool isChanged(const Picture& picture);

    // Forgets the last picture.
    void reset() { previous_.reset(); }

    // The luma thumbnail of `picture`; none when it is smaller than the minimum size or its luma
    // plane is shorter than its size says.
    static std::optional<Thumbnail> thumbnail(const Picture& picture);

  private:
    std::optional<Thumbnail> previous_;
};

}  // namespace lumvane::picture
