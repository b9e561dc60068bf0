#pragma once

#include <memory>

#include "server/PageRequest.h"
#include "server/RouteResult.h"

namespace lumvane::apps {
struct ScreenshotServices;
}

namespace lumvane::web::screen {

// "GET /api/screenshot" as a download: the simulator tool's PNG, named for the simulator.
server::RouteResult screenshotDownload(std::shared_ptr<const lumvane::apps::ScreenshotServices> services,
                                       const server::PageRequest& request,
                                       const server::ClientConnection& connection);
// "GET /api/screenshot?size=points": the picture as the page shows it, with its "X-Image-Size".
server::RouteResult screenshotView(std::shared_ptr<const lumvane::apps::ScreenshotServices> services,
                                   const server::PageRequest& request,
                                   const server::ClientConnection& connection);

}  // namespace lumvane::web::screen
