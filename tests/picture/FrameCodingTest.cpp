/*
 * Checks the way from a captured surface to a JPEG: the scaler turns BGRA pixels into a planar
 * picture, and a frame holds that picture and asks a shared encoder for each quality. Sizes are
 * checked as computed and again on the decoded bytes, colours against the source within a
 * tolerance. The encoder's kept sizes and its frame count show what was reused and what was
 * encoded anew.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imaging/Image.h"
#include "libyuv/convert_from_argb.h"
#include "libyuv/scale_argb.h"
#include "picture/Frame.h"
#include "picture/FrameScaler.h"
#include "picture/HardwareJPEG.h"

namespace lumvane::picture {
namespace {

// Mid grey: chroma 128 carries no colour. The size tests need only valid planes, not particular
// content.
PictureRef greyPicture(int width, int height) {
    auto picture = Picture::make(width, height);
    std::fill(picture->luma.begin(), picture->luma.end(), 120);
    std::fill(picture->cb.begin(), picture->cb.end(), 128);
    std::fill(picture->cr.begin(), picture->cr.end(), 128);
    return picture;
}

// Measures by decoding, so it reports what was really encoded. Bytes that do not decode give a
// default size instead of a read through a missing image.
PictureSize jpegSize(const std::string& jpeg) {
    const auto image = imaging::decodeImage(core::Bytes(jpeg.begin(), jpeg.end()));
    return image ? PictureSize{image->width, image->height} : PictureSize{};
}

TEST(FrameScalerTest, ScaledSizeKeepsTheLongerSideAndTheBlockLimit) {
    struct Case {
        int width;
        int height;
        PictureSize scaled;
    };
    // A block is 16 × 16 and a begun block counts whole: 642 × 1392 is 41 × 87 = 3,567, and 720 ×
    // 1280 is 45 × 80 = 3,600. Small pictures are not enlarged, except that 1 × 1 is brought up to
    // even sides.
    const Case cases[] = {
        {1179, 2556, {642, 1392}},                            // 3,567 blocks
        {2556, 1179, {1392, 642}}, {750, 1334, {720, 1280}},  // exactly 3,600 blocks
        {396, 484, {396, 484}},    {2, 2, {2, 2}},           {1, 1, {2, 2}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(FrameScaler::scaledSize(each.width, each.height, FrameScaler::kMaximumSide), each.scaled)
            << each.width << "×" << each.height;
    }
}

TEST(FrameScalerTest, ScalesASurfaceIntoAPictureOfTheScaledSize) {
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(1184) * 2556 * 4, 0xFF);
    FrameScaler scaler;
    // Each row is 1,184 pixels long in memory but only 1,179 belong to the picture, so the scaler
    // has to step by the row length in bytes, not by the width.
    const SurfaceView view{surface.data(), 1179, 2556, 1184 * 4};
    const PictureRef first = scaler.scale(view);
    ASSERT_TRUE(first);
    EXPECT_EQ((PictureSize{first->width, first->height}), (PictureSize{642, 1392}));
    // White is the top of the video range (the library's fast rows round a little).
    EXPECT_NEAR(first->luma[0], 235, 3);
    EXPECT_NEAR(first->cb[0], 128, 1);

    // A picture still held is never written again; one let go is used for the next surface.
    PictureRef second = scaler.scale(view);
    EXPECT_NE(first.get(), second.get());
    // Kept as a plain address for comparison only; a second reference would count as still holding
    // the picture and stop its reuse.
    const Picture* const letGo = second.get();
    second.reset();
    EXPECT_EQ(scaler.scale(view).get(), letGo);

    // No pixels, and rows of 39 bytes where 10 pixels need 40, are both refused with an empty
    // result.
    EXPECT_FALSE(scaler.scale(SurfaceView{nullptr, 10, 10, 40}));
    EXPECT_FALSE(scaler.scale(SurfaceView{surface.data(), 10, 10, 39}));
}

TEST(FrameScalerTest, BandsGiveThePicturesOfOnePass) {
    constexpr int kWidth = 800;
    constexpr int kHeight = 1000;
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // Each row is the one above plus 141 modulo 256 (3,200 × 7 + 13 = 22,413), so rows repeat only
    // after 256 and a band begun at a wrong row shows.
    for (std::size_t index = 0; index < surface.size(); ++index)
        surface[index] = static_cast<std::uint8_t>(index * 7 + index / (kWidth * 4) * 13);
    FrameScaler scaler;
    const PictureRef picture = scaler.scale(SurfaceView{surface.data(), kWidth, kHeight, kWidth * 4}, 500);
    ASSERT_TRUE(picture);
    ASSERT_EQ((PictureSize{picture->width, picture->height}), (PictureSize{400, 500}));

    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(400) * 500 * 4);
    // The reference: the whole surface scaled in one call, then converted in one call. The
    // scaler's planes must match it byte for byte, so its filter and conversion have to stay the
    // same as these.
    libyuv::ARGBScale(surface.data(), kWidth * 4, kWidth, kHeight, scaled.data(), 400 * 4, 400, 500,
                      libyuv::kFilterBox);
    const auto expected = Picture::make(400, 500);
    libyuv::ARGBToI420(scaled.data(), 400 * 4, expected->luma.data(), 400, expected->cb.data(), 200,
                       expected->cr.data(), 200, 400, 500);
    EXPECT_EQ(picture->luma, expected->luma);
    EXPECT_EQ(picture->cb, expected->cb);
    EXPECT_EQ(picture->cr, expected->cr);
}

TEST(HardwareJPEGTest, OutputSizePerQuality) {
    struct Case {
        int width;
        int height;
        std::array<PictureSize, 4> sizes;  // best, medium, low, lowest
    };
    // Widths go down to an even number: 642 × 1240 / 1392 = 571.9 gives 570. The odd picture has
    // to be made even first, since 643 × 1240 / 1393 = 572.4 would give 572.
    const Case cases[] = {
        {642, 1392, {{{642, 1392}, {570, 1240}, {368, 800}, {258, 560}}}},
        {396, 484, {{{396, 484}, {396, 484}, {396, 484}, {396, 484}}}},
        // An odd-sized picture is resized to even sides before encoding.
        {643, 1393, {{{642, 1392}, {570, 1240}, {368, 800}, {258, 560}}}},
    };
    for (const auto& each : cases) {
        const auto encoder = std::make_shared<HardwareJPEG>();
        const Frame frame(greyPicture(each.width, each.height), encoder, 0);
        for (const Quality quality : kAllQualities) {
            // The quality's numeric value is the index, so the order of the sizes in each row must
            // follow the enumeration.
            const auto expected = each.sizes[static_cast<std::size_t>(quality)];
            EXPECT_EQ(HardwareJPEG::outputSize(each.width, each.height, longestSide(quality)), expected);
            const auto jpeg = frame.jpeg(quality);
            ASSERT_TRUE(jpeg) << rawValue(quality);
            EXPECT_EQ(jpegSize(*jpeg), expected)
                << each.width << "×" << each.height << " " << rawValue(quality);
        }
    }
}

TEST(HardwareJPEGTest, NinthSizeEvictsTheLeastRecentlyUsed) {
    HardwareJPEG encoder;
    const PictureRef picture = greyPicture(642, 1392);
    // Longest sides 1392, 1300, …, 740: eight output sizes.
    std::vector<PictureSize> sizes;
    for (int index = 0; index < 8; ++index) {
        // Steps of 92 keep the eight output sizes distinct; the last side is 1392 − 7 × 92 = 748.
        const int side = 1392 - index * 92;
        ASSERT_TRUE(encoder.encode(*picture, side, 0.5));
        sizes.push_back(HardwareJPEG::outputSize(642, 1392, side));
    }
    ASSERT_EQ(encoder.sizesForTest().size(), 8U);
    // The first size is asked for again, so the second is now the oldest.
    ASSERT_TRUE(encoder.encode(*picture, 1392, 0.5));
    // A ninth size while eight are kept, so one has to go.
    ASSERT_TRUE(encoder.encode(*picture, 600, 0.5));

    const auto kept = encoder.sizesForTest();
    EXPECT_EQ(kept.size(), 8U);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), sizes[1]), 0);
    // Exactly one: asking again renewed the existing entry and did not add another.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), sizes[0]), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), HardwareJPEG::outputSize(642, 1392, 600)), 1);
}

TEST(HardwareJPEGTest, SizeWithoutAnEncoderGivesNoneAndKeepsNothing) {
    HardwareJPEG encoder;
    EXPECT_FALSE(encoder.encode(*greyPicture(1, 1), std::nullopt, 0.9));      // no even side
    EXPECT_FALSE(encoder.encode(*greyPicture(65536, 2), std::nullopt, 0.9));  // wider than a JPEG
    // A refused size must neither take up one of the kept places nor count as an encoded frame,
    // and the same encoder still works for the next picture.
    EXPECT_TRUE(encoder.sizesForTest().empty());
    EXPECT_EQ(encoder.frameNumberForTest(), 0);
    EXPECT_TRUE(encoder.encode(*greyPicture(2, 2), std::nullopt, 0.9));
}

TEST(HardwareJPEGTest, DecodedColoursMatchTheSurface) {
    // Eight 80 × 88 bands of known colours (B, G, R) on a 320 × 352 surface, which keeps its size.
    const std::array<std::array<std::uint8_t, 3>, 8> colours{{
        {0, 0, 0},
        {255, 255, 255},
        {0, 0, 255},
        {0, 255, 0},
        {255, 0, 0},
        {128, 128, 128},
        {40, 180, 220},
        {200, 60, 20},
    }};
    constexpr int kWidth = 320;
    constexpr int kHeight = 352;
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // Two columns of 160 and four rows of 88: the point (200, 100) is row 1, column 1, so colour 1
    // × 2 + 1 = 3.
    const auto colourAt = [&](int x, int y) {
        return colours[static_cast<std::size_t>((y / 88) * 2 + x / 160)];
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto colour = colourAt(x, y);
            // Only three of the four bytes are written; the fourth stays 0 and must not affect the
            // colours.
            std::copy(colour.begin(), colour.end(), surface.begin() + (y * kWidth + x) * 4);
        }
    }
    FrameScaler scaler;
    const PictureRef picture = scaler.scale(SurfaceView{surface.data(), kWidth, kHeight, kWidth * 4});
    ASSERT_TRUE(picture);
    HardwareJPEG encoder;
    const auto jpeg = encoder.encode(*picture, std::nullopt, jpegQuality(Quality::best));
    ASSERT_TRUE(jpeg);
    const auto expectBands = [&](const imaging::Image& image, const char* what) {
        // A failed assertion leaves only this lambda, not the test, but it does keep the loop
        // below from indexing an image of another size.
        ASSERT_EQ((PictureSize{image.width, image.height}), (PictureSize{kWidth, kHeight})) << what;
        for (int band = 0; band < 8; ++band) {
            // The middle of the band, 80 columns and 44 rows from its edges, where neither shared
            // chroma samples nor JPEG blocks mix in a neighbour's colour.
            const int x = (band % 2) * 160 + 80;
            const int y = (band / 2) * 88 + 44;
            const auto expected = colourAt(x, y);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const int decoded = image.pixels[static_cast<std::size_t>((y * kWidth + x) * 4) + channel];
                // Conversion to video range and back, and the JPEG's own rounding, move the values
                // a little, so exact equality cannot be asked for.
                EXPECT_NEAR(decoded, expected[channel], 6)
                    << what << " band " << band << " channel " << channel;
            }
        }
    };
    const auto image = imaging::decodeImage(core::Bytes(jpeg->begin(), jpeg->end()));
    ASSERT_TRUE(image);
    expectBands(*image, "JPEG");

    // The frame's own image, for the stage and PNG files, is made once.
    const Frame frame(picture, nullptr, 0);
    const auto converted = frame.picture();
    ASSERT_TRUE(converted);
    expectBands(*converted, "image");
    EXPECT_EQ(frame.picture(), converted);
}

TEST(FrameTest, EachQualityIsEncodedOnceWhateverTheThreads) {
    const auto encoder = std::make_shared<HardwareJPEG>();
    const Frame frame(greyPicture(642, 1392), encoder, 5);
    // Turns count modulo four: 5 is the same as 1.
    EXPECT_EQ(frame.quarterTurns(), 1);

    constexpr int kThreads = 8;
    // Sized before the threads start, so it never moves under them; each thread writes only its
    // own row and needs no lock.
    std::vector<std::array<std::string, 4>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            for (int step = 0; step < 4; ++step) {
                // Threads start at different qualities: thread 5 asks for 1, 2, 3, 0. Threads 1
                // and 5 share a first quality, so both the same and different encodings are asked
                // for at once.
                const auto quality = kAllQualities[static_cast<std::size_t>((index + step) % 4)];
                answers[static_cast<std::size_t>(index)][static_cast<std::size_t>(quality)] =
                    frame.jpeg(quality).value_or("");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after the joins: 32 requests, but one encoding for each of the four qualities.
    EXPECT_EQ(encoder->frameNumberForTest(), 4);
    for (const auto& each : answers) {
        EXPECT_EQ(each, answers[0]);
        for (const auto& bytes : each)
            EXPECT_FALSE(bytes.empty());
    }
}

}  // namespace
}  // namespace lumvane::picture
