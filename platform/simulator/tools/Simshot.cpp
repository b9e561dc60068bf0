// simshot: writes a device screen's framebuffer to a PNG file, for looking at it and for tests.
//   simshot <udid> <file.png> [screen]
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/SurfaceMemory.h"
#include "platform/simulator/tools/ToolSupport.h"
#include "platform/system/PlatformRoot.h"

namespace {

using namespace lumvane::platform;

// A consistent copy of the newest picture, turned from BGRA into RGBA rows.
std::vector<std::uint8_t> copyPicture(const SurfaceMemory& surface) {
    // A row of the result is packed, four bytes a pixel, while the surface's rows start
    // bytesPerRow() apart and may be padded. At width 100, `row` is 400 whatever the surface's own
    // stride is, so the two offsets are worked out separately below.
    const size_t row = static_cast<size_t>(surface.width()) * 4;
    std::vector<std::uint8_t> pixels(row * static_cast<size_t>(surface.height()));
    for (;;) {
        const auto picture = surface.newest();
        for (int y = 0; y < surface.height(); ++y) {
            const std::uint8_t* from = picture.pixels + static_cast<size_t>(y) * surface.bytesPerRow();
            std::uint8_t* to = pixels.data() + static_cast<size_t>(y) * row;
            for (size_t x = 0; x < row; x += 4) {
                // Red and blue change places and green stays: for the second pixel (x = 4), to[4]
                // takes from[6] and to[6] takes from[4].
                to[x] = from[x + 2];
                to[x + 1] = from[x + 1];
                to[x + 2] = from[x];
                // Alpha is forced to opaque, so the surface's fourth byte never reaches the PNG.
                to[x + 3] = 255;
            }
        }
        // The picture is checked only after the copy, because it can be overwritten while it is
        // being read. A copy that fails the check is dropped, and the next round starts again from
        // whatever is newest then.
        if (surface.intact(picture))
            return pixels;
    }
}

// Writes tightly packed RGBA rows as an 8-bit PNG and tells whether the whole file reached the
// stream. `rgba` must hold width * height * 4 bytes.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    // libpng reports an error by jumping back here with a non-zero value, which skips the block
    // and leaves `written` false. The cleanup below therefore runs on success and failure alike.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            png_write_row(png, rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the condition so that the file is closed even when encoding failed. It
    // also flushes the buffer, so a full disk may only show up here.
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: simshot <udid> <file.png> [screen]\n";
        return 64;
    }
    const std::string udid = argv[1];
    const unsigned screen = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1;
    auto connection = ServiceConnection::connect(platformPath(kServiceProgram));
    if (!connection) {
        std::cerr << "simshot: " << connection.error() << "\n";
        return 1;
    }
    const auto device = ask<protocol::Device>(**connection, "simshot", {udid});
    // `ask` has already written the reason, so nothing more is printed.
    if (!device)
        return 1;
    for (const auto& entry : device->screens) {
        if (entry.id != screen)
            continue;
        const auto surface = SurfaceMemory::open(entry.surface);
        // A screen whose surface cannot be opened ends in the same message as a screen the device
        // does not list.
        if (!surface)
            break;
        if (!writePng(argv[2], surface->width(), surface->height(), copyPicture(*surface))) {
            std::cerr << "simshot: cannot write " << argv[2] << "\n";
            return 1;
        }
        return 0;
    }
    std::cerr << "simshot: " << udid << " shows no screen " << screen << "\n";
    return 1;
}
