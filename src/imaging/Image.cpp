/*
 * Decodes PNG and JPEG bytes into bitmaps, writes bitmaps back as PNG, and turns or resizes them
 * through libyuv. The leading bytes alone choose the decoder. Both decoders read the header first,
 * hold the declared size against the pixel budget and only then allocate. The libraries write
 * through raw pointers, so each pixel buffer comes from Image::make with the same width and height
 * that the library call is given.
 */
#include "imaging/Image.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/Handles.h"
#include "libyuv/rotate_argb.h"
#include "libyuv/scale_argb.h"

namespace lumvane::imaging {

namespace {

// Widening comes before multiplying, so the product is not computed in int: 30,000 × 30,000 × 4 is
// 3,600,000,000, past the int limit.
std::size_t byteCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

bool isPNG(const Bytes& data) {
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool isJPEG(const Bytes& data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool withinBudget(int width, int height, std::int64_t pixelBudget) {
    // Both sides must be positive before they are multiplied, as two negatives would give a
    // positive product. The 64-bit product keeps 65,536 × 65,536 from overflowing int before it
    // meets the budget.
    return width > 0 && height > 0 && std::int64_t{width} * height <= pixelBudget;
}

// The header of a PNG, read; the caller frees it. False when it cannot be read.
bool beginPNG(const Bytes& data, png_image& png) {
    png = png_image{};
    png.version = PNG_IMAGE_VERSION;
    // libpng releases its own state when this fails, so callers free `png` only after a success.
    return png_image_begin_read_from_memory(&png, data.data(), data.size()) != 0;
}

std::optional<Image> decodePNG(const Bytes& data, std::int64_t pixelBudget) {
    png_image png{};
    if (!beginPNG(data, png))
        return std::nullopt;
    // libpng's sides are unsigned 32-bit; above INT32_MAX the casts to int would not keep the
    // value.
    if (png.width > INT32_MAX || png.height > INT32_MAX ||
        !withinBudget(static_cast<int>(png.width), static_cast<int>(png.height), pixelBudget)) {
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_BGRA;
    Image image = Image::make(static_cast<int>(png.width), static_cast<int>(png.height));
    // A row stride of 0 asks for tightly packed rows, the layout Image requires.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

using JpegHandle = core::Owned<void, tjDestroy>;

std::optional<ImageSize> readJPEGSize(void* handle, const Bytes& data) {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    if (tjDecompressHeader3(handle, data.data(), data.size(), &width, &height, &subsampling, &colourSpace) !=
            0 ||
        width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return ImageSize{width, height};
}

// Decodes at the smallest of the coder's scales whose result still covers `longestSide` on its
// longer side (the full size when `longestSide` is 0 or none is smaller).
std::optional<Image> decodeJPEG(const Bytes& data, std::int64_t pixelBudget, int longestSide) {
    const JpegHandle handle(tjInitDecompress());
    if (!handle)
        return std::nullopt;
    const auto size = readJPEGSize(handle.get(), data);
    // The budget applies to the full declared size, even when a smaller scale would be decoded.
    if (!size || !withinBudget(size->width, size->height, pixelBudget))
        return std::nullopt;
    int width = size->width;
    int height = size->height;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    const int longer = std::max(width, height);
    for (int i = 0; longestSide > 0 && factors != nullptr && i < count; ++i) {
        const int scaled = TJSCALED(longer, factors[i]);
        // Comparing with the best size so far finds the smallest fit in whatever order the factors
        // come, and a factor that enlarges cannot pass. For 4000 × 3000 and a `longestSide` of
        // 600, 1/4 gives 1000 and is taken, 1/8 gives 500 and is refused, so 1000 × 750 is
        // decoded.
        if (scaled >= longestSide && scaled < std::max(width, height)) {
            width = TJSCALED(size->width, factors[i]);
            height = TJSCALED(size->height, factors[i]);
        }
    }
    Image image = Image::make(width, height);
    // TurboJPEG derives its scale from the width and height passed here, so both must come from
    // the same factor.
    if (tjDecompress2(handle.get(), data.data(), data.size(), image.pixels.data(), width, width * 4, height,
                      TJPF_BGRA, 0) != 0) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

bool Image::isValid() const {
    // The sign tests run first because byteCount's casts would turn a negative side into a huge
    // count. The match is exact: 3 × 2 needs 24 bytes, no more.
    return width > 0 && height > 0 && pixels.size() == byteCount(width, height);
}

Image Image::make(int width, int height) {
    return Image{width, height, std::vector<std::uint8_t>(byteCount(width, height))};
}

std::optional<Bytes> encodePNG(const Image& image) {
    if (!image.isValid())
        return std::nullopt;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_BGRA;
    // The first pass measures, the second writes.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return std::nullopt;
    Bytes data(size);
    if (!png_image_write_to_memory(&png, data.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<ImageSize> readImageSize(const Bytes& data) {
    if (isPNG(data)) {
        png_image png{};
        if (!beginPNG(data, png))
            return std::nullopt;
        png_image_free(&png);
        // Width and height are plain fields of `png` and stay readable after the free.
        if (png.width == 0 || png.height == 0 || png.width > INT32_MAX || png.height > INT32_MAX)
            return std::nullopt;
        return ImageSize{static_cast<int>(png.width), static_cast<int>(png.height)};
    }
    if (isJPEG(data)) {
        const JpegHandle handle(tjInitDecompress());
        return handle ? readJPEGSize(handle.get(), data) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<Image> decodeImage(const Bytes& data, std::int64_t pixelBudget) {
    if (isPNG(data))
        return decodePNG(data, pixelBudget);
    if (isJPEG(data))
        return decodeJPEG(data, pixelBudget, 0);
    return std::nullopt;
}

std::optional<Image> decodeImageWithin(const Bytes& data, int longestSide, std::int64_t pixelBudget) {
    // Only the JPEG coder can shrink while decoding; a PNG is decoded in full and shrunk below.
    auto image = isJPEG(data) ? decodeJPEG(data, pixelBudget, longestSide) : decodeImage(data, pixelBudget);
    if (!image || std::max(image->width, image->height) <= longestSide)
        return image;
    // The longer side becomes `longestSide`; the shorter keeps the shape, rounded, at least 1.
    const double scale = static_cast<double>(longestSide) / std::max(image->width, image->height);
    // Adding 0.5 before the cast rounds. A 3000 × 2 image fitted to 600 gets a height of 0.4,
    // which rounds to 0 and is raised to 1 by scaleImage.
    return scaleImage(*image, static_cast<int>(image->width * scale + 0.5),
                      static_cast<int>(image->height * scale + 0.5));
}

std::optional<Image> rotateImage(const Image& image, int quarterTurns) {
    if (!image.isValid())
        return std::nullopt;
    // The mask also handles negative turns: -1 becomes 3, three anticlockwise turns, which the
    // table below gives as 90 degrees clockwise.
    const int turns = quarterTurns & 3;
    if (turns == 0)
        return image;
    // libyuv turns clockwise.
    constexpr libyuv::RotationMode kClockwise[] = {libyuv::kRotate0, libyuv::kRotate270, libyuv::kRotate180,
                                                   libyuv::kRotate90};
    const bool swaps = (turns & 1) != 0;
    Image rotated = Image::make(swaps ? image.height : image.width, swaps ? image.width : image.height);
    if (libyuv::ARGBRotate(image.pixels.data(), image.width * 4, rotated.pixels.data(), rotated.width * 4,
                           image.width, image.height, kClockwise[turns]) != 0) {
        return std::nullopt;
    }
    return rotated;
}

std::optional<Image> scaleImage(const Image& image, int width, int height) {
    if (!image.isValid())
        return std::nullopt;
    // Raised before the comparison and the allocation, so both see the final size.
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == image.width && height == image.height)
        return image;
    Image scaled = Image::make(width, height);
    if (libyuv::ARGBScale(image.pixels.data(), image.width * 4, image.width, image.height,
                          scaled.pixels.data(), width * 4, width, height, libyuv::kFilterBox) != 0) {
        return std::nullopt;
    }
    return scaled;
}

}  // namespace lumvane::imaging
