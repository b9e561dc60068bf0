#pragma once

#include <optional>
#include <string>

#include "base/Base64.h"
#include "server/ClientConnection.h"
#include "server/PageResources.h"

namespace lumvane::pageapi {

// The small public files a home-screen web app needs, read from the application's resources
// folder. Pure functions apart from the file reads; thread-safe.

// The web app manifest's JSON: name, standalone display, start URL and the 180-pixel icon.
std::string manifestJSON();

// "GET /manifest.webmanifest": 200 "application/manifest+json" with the page's policy.
http::Reply manifestReply(const server::ClientConnection& connection);

// A PNG of the image in `png` whose longer side is at most `maxSide` pixels (a smaller image
// keeps its size); none when the bytes are not a readable PNG or JPEG.
std::optional<core::Bytes> pngThumbnail(const core::Bytes& png, int maxSide);

// The page's fixed resources from `folder` (the repository's resources/): "web/index.html", the
// favicon "web/favicon.svg" as it is, the icons "web/icon.png" and "web/icon-dark.png" as
// thumbnails of at most 180 pixels, and the Spanish page texts. A file that is missing or cannot
// be read or converted is absent, and its route answers 404.
server::PageResources loadPageResources(const std::string& folder);

}  // namespace lumvane::pageapi
