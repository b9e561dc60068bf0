/*
 * Checks the two decisions that keep needless pictures from being delivered. The gate spaces
 * deliveries on a time grid and sorts each picture read into deliver, retry or still; the pixel
 * comparison tells whether two pictures look the same whatever their row lengths. The gate takes
 * that answer as a plain flag, so the two are tested apart.
 */
#include <gtest/gtest.h>

#include "picture/FrameGate.h"
#include "picture/SamePixels.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;
using Verdict = FrameGate::Verdict;

constexpr core::BootTime kStart = 100s;

TEST(FrameGate, KeepsDeliveriesOnTheGridAndRestartsItAfterAPause) {
    struct Case {
        const char* name;
        std::optional<core::BootTime> last;
        core::BootTime now;
        std::optional<std::chrono::nanoseconds> wait;
        // The slot is what the gate remembers, not the moment of delivery: a picture 40 ms after
        // the last is booked one step after it, so small delays do not add up. From two steps on,
        // the grid restarts at the present time.
        core::BootTime slotAfterDelivery;
    };
    const Case cases[] = {
        {"the first picture is read at once", std::nullopt, kStart, std::nullopt, kStart},
        {"10 ms after a delivery waits for the next slot", kStart, kStart + 10ms, FrameGate::kStep - 10ms,
         kStart + FrameGate::kStep},
        {"within 1 ms of its slot is read at once", kStart, kStart + FrameGate::kStep - 500us, std::nullopt,
         kStart + FrameGate::kStep},
        {"40 ms after keeps the grid", kStart, kStart + 40ms, std::nullopt, kStart + FrameGate::kStep},
        {"200 ms after restarts the grid", kStart, kStart + 200ms, std::nullopt, kStart + 200ms},
        {"exactly two steps after restarts the grid", kStart, kStart + 2 * FrameGate::kStep, std::nullopt,
         kStart + 2 * FrameGate::kStep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameGate gate{c.last};
        EXPECT_EQ(gate.waitBefore(c.now), c.wait);
        // Deciding does not enforce the wait: the 10 ms row is told to wait, yet still delivers
        // here and takes the next slot. Keeping to the wait is the caller's part.
        EXPECT_EQ(gate.decide(false, false, c.now), Verdict::Deliver);
        EXPECT_EQ(gate.lastDeliveryAt, c.slotAfterDelivery);
    }
}

TEST(FrameGate, AMovedSeedOrTheSamePixelsLeaveTheGridAlone) {
    FrameGate gate{kStart};
    EXPECT_EQ(gate.decide(true, false, kStart + 50ms), Verdict::Retry);
    // A moved seed goes before equal pixels: the picture is to be read again, not taken as still.
    EXPECT_EQ(gate.decide(true, true, kStart + 50ms), Verdict::Retry);
    EXPECT_EQ(gate.decide(false, true, kStart + 50ms), Verdict::Still);
    // Only a delivery moves the grid, so retries and still pictures do not hold back the next
    // change.
    EXPECT_EQ(gate.lastDeliveryAt, kStart);
}

PictureRef filled(int width, int height, std::uint8_t value, int padding = 0) {
    auto picture = Picture::make(width, height);
    if (padding > 0) {
        picture->lumaStride = width + padding;
        picture->chromaStride = picture->chromaWidth() + padding;
        // Padding gets a value other than the pixels', so a comparison that runs past the width
        // finds a difference. With 6 pixels and 10 of padding, a luma row is 16 bytes.
        picture->luma.assign(static_cast<std::size_t>(picture->lumaStride) * height, 0xEE);
        picture->cb.assign(static_cast<std::size_t>(picture->chromaStride) * picture->chromaHeight(), 0xEE);
        picture->cr.assign(picture->cb.size(), 0xEE);
        for (int row = 0; row < height; ++row)
            std::fill_n(picture->luma.begin() + row * picture->lumaStride, width, value);
        for (int row = 0; row < picture->chromaHeight(); ++row) {
            std::fill_n(picture->cb.begin() + row * picture->chromaStride, picture->chromaWidth(), value);
            std::fill_n(picture->cr.begin() + row * picture->chromaStride, picture->chromaWidth(), value);
        }
        return picture;
    }
    std::fill(picture->luma.begin(), picture->luma.end(), value);
    std::fill(picture->cb.begin(), picture->cb.end(), value);
    std::fill(picture->cr.begin(), picture->cr.end(), value);
    return picture;
}

TEST(HasSamePixels, ComparesSizesAndEveryPlaneByItsPixels) {
    const auto base = filled(6, 4, 50);
    // The cast is allowed because the picture was created writable; only the reference handed back
    // is constant.
    auto lastCr = std::const_pointer_cast<Picture>(filled(6, 4, 50));
    lastCr->cr.back() = 51;
    auto lastLuma = std::const_pointer_cast<Picture>(filled(6, 4, 50));
    // One step in the very last byte is the smallest difference, and a comparison that ends a row
    // or a byte early would miss it.
    lastLuma->luma.back() = 51;
    struct Case {
        const char* name;
        PictureRef other;
        bool same;
    };
    const Case cases[] = {
        {"the same bytes", filled(6, 4, 50), true},
        {"another stride with the same pixels", filled(6, 4, 50, 10), true},
        {"another width", filled(4, 4, 50), false},
        {"another height", filled(6, 6, 50), false},
        {"the last luma byte differs", lastLuma, false},
        {"the last byte of the second chroma plane differs", lastCr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasSamePixels(*base, *c.other), c.same);
        // Asked both ways round, since each picture must be walked by its own stride.
        EXPECT_EQ(hasSamePixels(*c.other, *base), c.same);
    }
}

}  // namespace
}  // namespace lumvane::picture
