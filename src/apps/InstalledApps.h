#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/AppRoutes.h"
#include "base/Base64.h"

namespace lumvane::apps {

// The routes that list the user apps installed in the holder's simulator, open one of them
// (making it the chosen app) and show an app's icon. Each answers with a route task.
class InstalledApps {
  public:
    // "GET /api/apps": {"apps": [{"identifier", "name", "version", "isOpen", "iconKey"}]},
    // test-runner apps left out; an empty list when the tool fails.
    static server::RouteResult serveList(const std::shared_ptr<const AppRouteServices>& services,
                                         const server::PageRequest& request,
                                         const server::ClientConnection& connection);
    // "POST /api/apps/open" {"identifier"}: launches the installed app; {"app": name}.
    static server::RouteResult serveOpen(const std::shared_ptr<const AppRouteServices>& services,
                                         const server::PageRequest& request,
                                         const server::ClientConnection& connection);
    // "GET /api/apps/icon?identifier=": the app's widest icon as PNG.
    static server::RouteResult serveIcon(const std::shared_ptr<const AppRouteServices>& services,
                                         const server::PageRequest& request,
                                         const server::ClientConnection& connection);

    // The file name prefixes of the app's icons from the Info.plist in `bundle`; "AppIcon" when it
    // names none. Blocking.
    static std::vector<std::string> iconNames(const std::string& bundle);
    static constexpr std::int64_t kIconFileBytes = 16 * 1'048'576;
    static constexpr int kIconSide = 1024;
    // The widest PNG in the bundle folder whose name starts with one of the icon names, decoded
    // and encoded again; none when there is none. Widths are read from the files' headers, and
    // only the chosen file is decoded; files over `kIconFileBytes` or declaring more pixels than
    // the image budget are passed over, and an icon larger than `kIconSide` is scaled down to it.
    // Blocking.
    static std::optional<core::Bytes> iconPNG(const OpenApp& app);
    // "<folder holding the .app> <version> <build>": changes whenever one of the three does.
    static std::string iconKey(const OpenApp& app);
};

}  // namespace lumvane::apps
