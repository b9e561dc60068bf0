#include "pageapi/PublicFiles.h"

#include <png.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "http/Replies.h"
#include "libyuv/scale_argb.h"
#include "pageapi/WebTexts.h"
#include "platform/system/AtomicFile.h"
#include "texts/GeneratedTexts.h"

namespace lumvane::pageapi {
namespace {

constexpr int kIconSide = 180;

std::optional<core::Bytes> readFile(const std::string& path) {
    const auto text = platform::readWholeFile(path);
    if (!text.ok())
        return std::nullopt;
    return core::Bytes(text.value().begin(), text.value().end());
}

std::optional<core::Bytes> readIcon(const std::string& path) {
    const auto file = readFile(path);
    return file ? pngThumbnail(*file, kIconSide) : std::nullopt;
}

}  // namespace

std::string manifestJSON() {
    const nlohmann::ordered_json manifest = {
        {"name", "Lumvane"},
        {"display", "standalone"},
        {"start_url", "/"},
        {"icons", nlohmann::ordered_json::array(
                      {{{"src", "/icon.png"},
                        {"sizes", std::to_string(kIconSide) + "x" + std::to_string(kIconSide)},
                        {"type", "image/png"}}})},
    };
    return manifest.dump();
}

http::Reply manifestReply(const server::ClientConnection& connection) {
    std::string body;
    try {
        body = manifestJSON();
    } catch (const nlohmann::json::exception&) {
        return server::refusalFor(connection, {http::HTTPStatus::internalServerError,
                                               texts::server_msg_manifest_could_not_be(), std::nullopt});
    }
    return http::resourceReply(core::Bytes(body.begin(), body.end()), "application/manifest+json",
                               connection.policy());
}

std::optional<core::Bytes> pngThumbnail(const core::Bytes& png, int maxSide) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    // libyuv's "ARGB" is B, G, R, A in memory.
    image.format = PNG_FORMAT_BGRA;
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    const int longer = std::max(width, height);
    int outWidth = width;
    int outHeight = height;
    if (longer > maxSide) {
        outWidth = std::max(1, width * maxSide / longer);
        outHeight = std::max(1, height * maxSide / longer);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(outWidth) * outHeight * 4);
        if (libyuv::ARGBScale(pixels.data(), width * 4, width, height, scaled.data(), outWidth * 4, outWidth,
                              outHeight, libyuv::kFilterBox) != 0) {
            return std::nullopt;
        }
        pixels = std::move(scaled);
    }
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(outWidth);
    out.height = static_cast<png_uint_32>(outHeight);
    out.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&out, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return std::nullopt;
    core::Bytes encoded(size);
    if (!png_image_write_to_memory(&out, encoded.data(), &size, 0, pixels.data(), 0, nullptr))
        return std::nullopt;
    encoded.resize(size);
    return encoded;
}

server::PageResources loadPageResources(const std::string& folder) {
    server::PageResources resources;
    resources.indexPage = readFile(folder + "/web/index.html");
    resources.favicon = readFile(folder + "/web/favicon.svg");
    resources.lightIcon = readIcon(folder + "/web/icon.png");
    resources.darkIcon = readIcon(folder + "/web/icon-dark.png");
    resources.spanishTexts = web_texts::spanishJSON(folder);
    return resources;
}

}  // namespace lumvane::pageapi
