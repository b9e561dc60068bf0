/*
 * Decodes PNG or JPEG bytes into bitmaps, writes bitmaps as PNG, and rotates or resizes them, with
 * libpng, TurboJPEG and libyuv doing the pixel work. The leading bytes choose the decoder;
 * encoding, rotating and scaling begin with isValid, because the libraries get bare pointers and
 * rely on the size given beside them. Results are built in buffers from Image::make, whose packed
 * rows make the stride width × 4 throughout. A library's refusal becomes an empty optional, and
 * calls share no state.
 */
#include "base/Image.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "libyuv/rotate_argb.h"
#include "libyuv/scale_argb.h"

namespace lumvane::core {

namespace {

// Widens before multiplying: 30000 × 30000 × 4 is 3,600,000,000, too much for a 32-bit int. A
// negative side would turn into a huge size, so callers must rule it out first.
std::size_t byteCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

bool isPNG(const Bytes& data) {
    // png_sig_cmp reads 8 bytes, so the size test must come first.
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool isJPEG(const Bytes& data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::optional<Image> decodePNG(const Bytes& data) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        return std::nullopt;
    // Set after the header is read, since that step fills in the file's own format; libpng then
    // converts to four channels, whatever the file holds.
    png.format = PNG_FORMAT_BGRA;
    Image image = Image::make(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

std::optional<Image> decodeJPEG(const Bytes& data) {
    // Frees the decompressor on every return; unique_ptr skips the deleter for a null handle.
    const std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), &tjDestroy);
    if (!handle)
        return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    if (tjDecompressHeader3(handle.get(), data.data(), data.size(), &width, &height, &subsampling,
                            &colourSpace) != 0 ||
        width <= 0 || height <= 0) {
        return std::nullopt;
    }
    Image image = Image::make(width, height);
    // JPEG has no alpha, so TurboJPEG fills that byte with 255.
    if (tjDecompress2(handle.get(), data.data(), data.size(), image.pixels.data(), width, width * 4, height,
                      TJPF_BGRA, 0) != 0) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

bool Image::isValid() const {
    // The sign tests come first, so byteCount never sees a negative side here.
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

std::optional<Image> decodeImage(const Bytes& data) {
    if (isPNG(data))
        return decodePNG(data);
    if (isJPEG(data))
        return decodeJPEG(data);
    return std::nullopt;
}

std::optional<Image> rotateImage(const Image& image, int quarterTurns) {
    if (!image.isValid())
        return std::nullopt;
    // The mask also handles negative turns: -1 & 3 is 3, and three quarters anticlockwise are one
    // clockwise, kRotate90; 5 gives 1, hence kRotate270.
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

}  // namespace lumvane::core
