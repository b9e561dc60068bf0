#include "platform/simulator/capture/ScreenPicture.h"

#include <fcntl.h>
#include <libyuv/rotate_argb.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

namespace {

// The rows of a picture, handed to the encoder in order: `row(context, y)` gives row y, `width`
// pixels of B, G, R, A bytes, valid until the next call.
struct RowSource {
    int width;
    int height;
    const std::uint8_t* (*row)(void* context, int y);
    void* context;
};

// libpng reports errors by longjmp; this keeps every C++ object out of the function that calls
// setjmp. The PNG is RGB.
bool encode(FILE* file, const RowSource& rows, int compression) {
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
        png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The rows go in as they are: blue first, and a fourth byte left out.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < rows.height; ++y)
            png_write_row(png, rows.row(rows.context, y));
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

// Rows that lie in memory `bytesPerRow` apart.
struct StoredRows {
    const std::uint8_t* pixels;
    std::size_t bytesPerRow;

    static const std::uint8_t* row(void* context, int y) {
        const auto* self = static_cast<const StoredRows*>(context);
        return self->pixels + static_cast<std::size_t>(y) * self->bytesPerRow;
    }
};

bool encodeStored(FILE* file, const std::uint8_t* pixels, std::size_t bytesPerRow, int width, int height,
                  int compression) {
    StoredRows stored{pixels, bytesPerRow};
    return encode(file, RowSource{width, height, &StoredRows::row, &stored}, compression);
}

// libyuv turns clockwise; a counter-clockwise quarter is three clockwise ones.
constexpr libyuv::RotationMode kClockwise[4] = {libyuv::kRotate0, libyuv::kRotate270, libyuv::kRotate180,
                                                libyuv::kRotate90};

int normalTurns(int quarterTurns) {
    return ((quarterTurns % 4) + 4) % 4;
}

// The rows of a picture turned counter-clockwise by 1 to 3 quarters, made a band of kBandRows at
// a time from the part of the source that lands there: a few hundred kilobytes instead of two
// copies of the whole picture.
class TurnedRows {
  public:
    static constexpr int kBandRows = 32;

    TurnedRows(const std::uint8_t* pixels, std::size_t bytesPerRow, int width, int height, int turns)
        : pixels_(pixels), bytesPerRow_(bytesPerRow), width_(width), height_(height), turns_(turns) {
        band_.resize(static_cast<std::size_t>(turnedWidth()) * 4 * kBandRows);
    }

    int turnedWidth() const { return turns_ % 2 == 1 ? height_ : width_; }
    int turnedHeight() const { return turns_ % 2 == 1 ? width_ : height_; }

    static const std::uint8_t* row(void* context, int y) {
        auto* self = static_cast<TurnedRows*>(context);
        if (y < self->bandStart_ || y >= self->bandStart_ + kBandRows)
            self->makeBand(y - y % kBandRows);
        return self->band_.data() + static_cast<std::size_t>(y - self->bandStart_) * self->turnedWidth() * 4;
    }

  private:
    // Turns the source rectangle whose pixels make turned rows `start` to `start + rows`.
    void makeBand(int start) {
        const int rows = std::min(kBandRows, turnedHeight() - start);
        const std::uint8_t* source = pixels_;
        int sourceWidth = width_;
        int sourceHeight = height_;
        switch (turns_) {
            case 1:  // turned row r is source column width - 1 - r
                source += static_cast<std::size_t>(width_ - start - rows) * 4;
                sourceWidth = rows;
                break;
            case 2:  // turned row r is source row height - 1 - r, reversed
                source += static_cast<std::size_t>(height_ - start - rows) * bytesPerRow_;
                sourceHeight = rows;
                break;
            default:  // 3: turned row r is source column r, upwards
                source += static_cast<std::size_t>(start) * 4;
                sourceWidth = rows;
                break;
        }
        libyuv::ARGBRotate(source, static_cast<int>(bytesPerRow_), band_.data(), turnedWidth() * 4,
                           sourceWidth, sourceHeight, kClockwise[turns_]);
        bandStart_ = start;
    }

    const std::uint8_t* pixels_;
    std::size_t bytesPerRow_;
    int width_;
    int height_;
    int turns_;
    int bandStart_ = -kBandRows;
    std::vector<std::uint8_t> band_;
};

// Encodes the picture at `pixels`, turned counter-clockwise by `quarterTurns`.
bool encodeTurned(FILE* file, const std::uint8_t* pixels, std::size_t bytesPerRow, int width, int height,
                  int quarterTurns, int compression) {
    const int turns = normalTurns(quarterTurns);
    if (turns == 0)
        return encodeStored(file, pixels, bytesPerRow, width, height, compression);
    TurnedRows turned(pixels, bytesPerRow, width, height, turns);
    return encode(file, RowSource{turned.turnedWidth(), turned.turnedHeight(), &TurnedRows::row, &turned},
                  compression);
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

ScreenPicture turnedPicture(ScreenPicture picture, int quarterTurns) {
    const int turns = normalTurns(quarterTurns);
    if (turns == 0)
        return picture;
    ScreenPicture turned;
    turned.width = turns % 2 == 1 ? picture.height : picture.width;
    turned.height = turns % 2 == 1 ? picture.width : picture.height;
    turned.bgra.resize(picture.bgra.size());
    libyuv::ARGBRotate(picture.bgra.data(), picture.width * 4, turned.bgra.data(), turned.width * 4,
                       picture.width, picture.height, kClockwise[turns]);
    return turned;
}

core::Status<std::string> writePng(const ScreenPicture& picture, const std::string& path, int compression) {
    return writeWhole(path, [&](FILE* file, const auto&) {
        return encodeStored(file, picture.bgra.data(), static_cast<std::size_t>(picture.width) * 4,
                            picture.width, picture.height, compression);
    });
}

core::Status<std::string> writeNewestPng(const SurfaceMemory& surface, int quarterTurns,
                                         const std::string& path, int compression) {
    return writeWhole(path, [&](FILE* file, const auto& restart) {
        const auto newest = surface.newest();
        if (!encodeTurned(file, newest.pixels, static_cast<std::size_t>(surface.bytesPerRow()),
                          surface.width(), surface.height(), quarterTurns, compression))
            return false;
        if (surface.intact(newest))
            return true;
        // A screen that changes faster than a picture is encoded: a copy, taken in a fraction of
        // that time, holds still.
        if (!restart())
            return false;
        const ScreenPicture picture = copyNewestPicture(surface);
        return encodeTurned(file, picture.bgra.data(), static_cast<std::size_t>(picture.width) * 4,
                            picture.width, picture.height, quarterTurns, compression);
    });
}

}  // namespace lumvane::platform
