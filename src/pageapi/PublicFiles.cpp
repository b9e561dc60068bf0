/*
 * Gathers the fixed content a home-screen web app fetches. loadPageResources reads one folder: the
 * page and favicon pass through readFile unchanged, while the icons go on through readIcon to
 * pngThumbnail, which decodes, shrinks and encodes them again. A step that fails leaves only its
 * own field empty, so the other resources still load. The manifest is built in memory and needs no
 * folder.
 */
#include "pageapi/PublicFiles.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "http/Replies.h"
#include "imaging/Image.h"
#include "pageapi/WebTexts.h"
#include "platform/system/AtomicFile.h"
#include "texts/PageapiTexts.h"

namespace lumvane::pageapi {
namespace {

// The size the manifest declares and the limit for the icon thumbnails both come from this value,
// so they change together.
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
    const auto image = imaging::decodeImage(png);
    if (!image)
        return std::nullopt;
    const int longer = std::max(image->width, image->height);
    // A small image is still encoded again, so a JPEG given here also comes out as a PNG.
    if (longer <= maxSide)
        return imaging::encodePNG(*image);
    // Multiplying before dividing keeps the ratio in whole numbers: 1024 by 512 with a limit of
    // 180 becomes 180 by 90.
    const auto thumbnail =
        imaging::scaleImage(*image, image->width * maxSide / longer, image->height * maxSide / longer);
    return thumbnail ? imaging::encodePNG(*thumbnail) : std::nullopt;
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
