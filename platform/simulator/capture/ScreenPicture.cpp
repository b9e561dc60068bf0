#include "platform/simulator/capture/ScreenPicture.h"

#include <fcntl.h>
#include <libyuv/rotate_argb.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/simulator/SurfaceMemory.h"

namespace lumvane::platform {

ScreenPicture copyNewestPicture(const SurfaceMemory& surface) {
    ScreenPicture picture{surface.width(), surface.height(), {}};
    const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
    picture.bgra.resize(row * static_cast<std::size_t>(picture.height));
    for (;;) {
        const auto newest = surface.newest();
        for (int y = 0; y < picture.height; ++y) {
            std::memcpy(
                picture.bgra.data() + static_cast<std::size_t>(y) * row,
                newest.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.bytesPerRow()),
                row);
        }
        if (surface.intact(newest))
            return picture;
    }
}

ScreenPicture turnedPicture(ScreenPicture picture, int quarterTurns) {
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0)
        return picture;
    // libyuv turns clockwise; a counter-clockwise quarter is three clockwise ones.
    static constexpr libyuv::RotationMode kClockwise[4] = {libyuv::kRotate0, libyuv::kRotate270,
                                                           libyuv::kRotate180, libyuv::kRotate90};
    ScreenPicture turned;
    turned.width = turns % 2 == 1 ? picture.height : picture.width;
    turned.height = turns % 2 == 1 ? picture.width : picture.height;
    turned.bgra.resize(picture.bgra.size());
    libyuv::ARGBRotate(picture.bgra.data(), picture.width * 4, turned.bgra.data(), turned.width * 4,
                       picture.width, picture.height, kClockwise[turns]);
    return turned;
}

namespace {

// libpng reports errors by longjmp; this keeps every C++ object out of the function that calls
// setjmp. `bgra` holds the picture's rows, `bytesPerRow` apart, as B, G, R, A bytes; the PNG is RGB.
bool encode(FILE* file, const std::uint8_t* bgra, std::size_t bytesPerRow, int width, int height,
            int compression) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Screens are mostly runs of one colour: the left-neighbour filter with run-length
        // matching writes them about as small as the default and several times faster.
        png_set_compression_level(png, compression);
        png_set_compression_strategy(png, Z_RLE);
        png_set_compression_buffer_size(png, 1 << 20);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The rows go in as they are: blue first, and a fourth byte left out.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < height; ++y)
            png_write_row(png, bgra + static_cast<std::size_t>(y) * bytesPerRow);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

// Writes `path` complete or not at all: `write` fills a file of a fresh name beside it (made with
// O_EXCL, so never through a link, mode 0600), which is then renamed over `path`. `write` may
// start the file again with `restart`.
template <typename Write>
core::Status<std::string> writeWhole(const std::string& path, const Write& write) {
    // A fresh name made by this call alone: a link or file already there, even one planted by
    // another account in a shared folder, is never opened.
    std::string partial = path + ".partial-XXXXXX";
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            std::remove(partial.c_str());
        }
        return core::Failure("cannot write " + path + ": " + std::strerror(error));
    }
    auto restart = [file] {
        return std::fseek(file, 0, SEEK_SET) == 0 && ::ftruncate(::fileno(file), 0) == 0;
    };
    const bool encoded = write(file, restart);
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        const std::string reason = !encoded ? "the picture could not be encoded" : std::strerror(errno);
        std::remove(partial.c_str());
        return core::Failure("cannot write " + path + ": " + reason);
    }
    return core::Done{};
}

}  // namespace

core::Status<std::string> writePng(const ScreenPicture& picture, const std::string& path, int compression) {
    return writeWhole(path, [&](FILE* file, const auto&) {
        return encode(file, picture.bgra.data(), static_cast<std::size_t>(picture.width) * 4, picture.width,
                      picture.height, compression);
    });
}

core::Status<std::string> writeNewestPng(const SurfaceMemory& surface, int quarterTurns,
                                         const std::string& path, int compression) {
    if (((quarterTurns % 4) + 4) % 4 != 0)
        return writePng(turnedPicture(copyNewestPicture(surface), quarterTurns), path, compression);
    return writeWhole(path, [&](FILE* file, const auto& restart) {
        const auto newest = surface.newest();
        if (!encode(file, newest.pixels, static_cast<std::size_t>(surface.bytesPerRow()), surface.width(),
                    surface.height(), compression))
            return false;
        if (surface.intact(newest))
            return true;
        // A screen that changes faster than a picture is encoded: a copy, taken in a fraction of
        // that time, holds still.
        if (!restart())
            return false;
        const ScreenPicture picture = copyNewestPicture(surface);
        return encode(file, picture.bgra.data(), static_cast<std::size_t>(picture.width) * 4, picture.width,
                      picture.height, compression);
    });
}

}  // namespace lumvane::platform
