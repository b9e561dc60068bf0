#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/AppRoutes.h"
#include "base/Base64.h"
#include "base/Result.h"

namespace lumvane::apps {

// The user apps installed in a simulator: listing them, opening one of them (making it the chosen
// app) and their icons.
class InstalledApps {
  public:
    // One installed app and whether it runs.
    struct Listed {
        OpenApp app;
        bool isOpen = false;
    };
    // The installed apps of `simulator`, test-runner apps left out; empty when the tool fails.
    static asio::awaitable<std::vector<Listed>> list(std::shared_ptr<const AppRouteServices> services,
                                                     simulators::Simulator simulator);

    // Why an app was not opened.
    enum class Reason {
        gone,          // no installed app has the identifier
        launchFailed,  // the simulator tool did not start it
    };
    struct Error {
        Reason reason = Reason::gone;
        std::string app;  // the app's name, for launchFailed
    };
    // Launches the installed app `identifier` on `simulator`, makes its log followed and logs it.
    static asio::awaitable<core::Result<OpenApp, Error>> open(
        std::shared_ptr<const AppRouteServices> services, simulators::Simulator simulator,
        std::string identifier);

    // The icon of the installed app `identifier` of `simulator` (iconPNG); none when there is no
    // such app or icon.
    static asio::awaitable<std::optional<core::Bytes>> icon(std::shared_ptr<const AppRouteServices> services,
                                                            simulators::Simulator simulator,
                                                            std::string identifier);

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
