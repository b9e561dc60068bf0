// The frame road's coding figures, each printed beside its anchor, on one core:
// - an iPhone-sized surface (1179×2556 BGRA) read, scaled and converted into the 642×1392 picture
//   (anchor 4 ms), and the other order (convert at full size, then scale) for comparison;
// - the JPEG of that picture at each quality, time and bytes; the best quality against a plain
//   4:2:0 encode of the same scaled picture as BGRX at the same quality in this run (anchor 1.3×);
// - the visible-change test of one picture (anchor 0.2 ms).
#include <time.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "libyuv/convert_from_argb.h"
#include "libyuv/scale.h"
#include "libyuv/scale_argb.h"
#include "picture/ChangeDetector.h"
#include "picture/FrameScaler.h"
#include "picture/HardwareJPEG.h"
#include "picture/Quality.h"

namespace {

using namespace lumvane::picture;
using Clock = std::chrono::steady_clock;

constexpr int kSurfaceWidth = 1179;
constexpr int kSurfaceHeight = 2556;
constexpr int kRuns = 200;

struct Figures {
    double median = 0;     // wall time
    double p90 = 0;        // wall time
    double cpuMedian = 0;  // this thread's processor time: the work apart from waiting on a busy machine
};

double cpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Times each of `runs` calls of `work`, in milliseconds.
Figures measure(const std::function<void()>& work, int runs = kRuns) {
    work();  // warm caches and first allocations
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int run = 0; run < runs; ++run) {
        const double cpuStart = cpuMilliseconds();
        const auto start = Clock::now();
        work();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(cpuMilliseconds() - cpuStart);
    }
    std::sort(wall.begin(), wall.end());
    return {wall[wall.size() / 2], wall[wall.size() * 9 / 10], median(cpu)};
}

void print(const std::string& what, Figures figures, const std::string& anchor) {
    std::printf("%-52s median %7.3f ms  p90 %7.3f ms  cpu %7.3f ms  (%s)\n", what.c_str(), figures.median,
                figures.p90, figures.cpuMedian, anchor.c_str());
}

// Something like an app's screen: a light background, coloured bars, rows of dark glyph-like
// specks and a photo-like gradient, so that the JPEG sizes are near real ones.
std::vector<std::uint8_t> screenSurface(int stride) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * kSurfaceHeight);
    unsigned noise = 12345;
    for (int y = 0; y < kSurfaceHeight; ++y) {
        for (int x = 0; x < kSurfaceWidth; ++x) {
            std::uint8_t* pixel = pixels.data() + static_cast<std::size_t>(y) * stride + x * 4;
            noise = noise * 1103515245U + 12345U;
            std::uint8_t b = 246, g = 244, r = 242;
            if (y < 140 || (y / 300) % 3 == 2) {
                b = 230;
                g = static_cast<std::uint8_t>(120 + y % 100);
                r = 40;
            } else if (y > 1800) {
                b = static_cast<std::uint8_t>(x * 255 / kSurfaceWidth);
                g = static_cast<std::uint8_t>((y - 1800) * 255 / 756);
                r = static_cast<std::uint8_t>(255 - x * 255 / kSurfaceWidth);
            } else if ((y / 20) % 3 == 1 && x > 60 && x < 1000 && ((noise >> 16) & 3) == 0) {
                b = g = r = 30;
            }
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            pixel[3] = 255;
        }
    }
    return pixels;
}

void surfaceFigures(const SurfaceView& surface) {
    FrameScaler scaler;
    print("surface read + scale + convert, 1179×2556 → 642×1392", measure([&] { scaler.scale(surface); }),
          "goal ≤ 4 ms");

    // The other order: convert the whole surface, then scale the planes.
    auto full = Picture::make(kSurfaceWidth, kSurfaceHeight);
    auto small = Picture::make(642, 1392);
    const auto convertThenScale = [&] {
        libyuv::ARGBToI420(surface.bytes, surface.stride, full->luma.data(), full->lumaStride,
                           full->cb.data(), full->chromaStride, full->cr.data(), full->chromaStride,
                           kSurfaceWidth, kSurfaceHeight);
        libyuv::I420Scale(full->luma.data(), full->lumaStride, full->cb.data(), full->chromaStride,
                          full->cr.data(), full->chromaStride, kSurfaceWidth, kSurfaceHeight,
                          small->luma.data(), small->lumaStride, small->cb.data(), small->chromaStride,
                          small->cr.data(), small->chromaStride, 642, 1392, libyuv::kFilterBox);
    };
    print("  for comparison: convert at full size, then scale", measure(convertThenScale), "not used");
}

void jpegFigures(const SurfaceView& surface, const Picture& picture) {
    HardwareJPEG encoder;
    Figures best;
    for (const Quality quality : kAllQualities) {
        std::size_t bytes = 0;
        const auto size = HardwareJPEG::outputSize(picture.width, picture.height, longestSide(quality));
        const auto figures = measure([&] {
            bytes = encoder.encode(picture, longestSide(quality), jpegQuality(quality)).value_or("").size();
        });
        if (quality == Quality::best)
            best = figures;
        char what[96];
        std::snprintf(what, sizeof what, "JPEG %-6s %4d×%-4d q%-3.0f %7zu bytes",
                      std::string(rawValue(quality)).c_str(), size.width, size.height,
                      jpegQuality(quality) * 100, bytes);
        print(what, figures, quality == Quality::best ? "anchor below" : "per request, once per frame");
    }

    // The same scaled picture as BGRX, encoded 4:2:0 at the best quality straight from it.
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(picture.width) * picture.height * 4);
    libyuv::ARGBScale(surface.bytes, surface.stride, surface.width, surface.height, bgrx.data(),
                      picture.width * 4, picture.width, picture.height, libyuv::kFilterBox);
    tjhandle handle = tjInitCompress();
    unsigned char* output = nullptr;
    unsigned long length = 0;
    const auto plain = measure([&] {
        tjCompress2(handle, bgrx.data(), picture.width, picture.width * 4, picture.height, TJPF_BGRX, &output,
                    &length, TJSAMP_420, static_cast<int>(jpegQuality(Quality::best) * 100), 0);
    });
    tjFree(output);
    tjDestroy(handle);
    char what[96];
    std::snprintf(what, sizeof what, "  plain 4:2:0 encode of the BGRX picture %7lu bytes", length);
    print(what, plain, "the library's own best case");
    std::printf("%-52s %.2f× wall  %.2f× cpu  (goal ≤ 1.3×)\n", "JPEG best against the plain encode",
                best.median / plain.median, best.cpuMedian / plain.cpuMedian);
}

void changeFigures(const Picture& picture) {
    ChangeDetector detector;
    auto other = std::make_shared<Picture>(picture);
    std::fill(other->luma.begin() + other->lumaStride * 200, other->luma.begin() + other->lumaStride * 400,
              16);
    bool flip = false;
    print("visible-change test of a 642×1392 picture", measure([&] {
              flip = !flip;
              detector.isChanged(flip ? picture : *other);
          }),
          "goal ≤ 0.2 ms");
}

}  // namespace

int main() {
    const int stride = (kSurfaceWidth + 16) * 4;  // mapped surfaces pad their rows
    const auto pixels = screenSurface(stride);
    const SurfaceView surface{pixels.data(), kSurfaceWidth, kSurfaceHeight, stride};
    surfaceFigures(surface);
    // The display's figures go here: a seed change to the published frame, grid wait included
    // (median and p95; anchor 40 ms).
    FrameScaler scaler;
    const PictureRef picture = scaler.scale(surface);
    jpegFigures(surface, *picture);
    changeFigures(*picture);
    return 0;
}
