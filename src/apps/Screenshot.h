#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "exec/BlockingPool.h"
#include "imaging/Image.h"
#include "input/ScreenText.h"
#include "server/PageRequest.h"
#include "server/RouteResult.h"
#include "simulators/Simulator.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/ToolRunner.h"

namespace lumvane::feeds {
class SimulatorFeeds;
}

namespace lumvane::simulators {
class XcodeLookup;
}

namespace lumvane::apps {

// The simulator a screen request is about: the booted simulator its holder sees, and how its
// screenshots are turned to stand as the page shows the screen.
struct ScreenSource {
    simulators::Simulator simulator;
    // The feed's screenshot quarter turns (0 to 3), read under the viewers' lock.
    std::function<int()> screenshotTurns;
};

// Writes `screen` of simulator `udid` to the file `path` as the simulator tool's screenshot writes
// it, without a process: whether it was written, or nothing when that cannot be done so (the tool
// then takes the shot). Blocking.
using ScreenWriter = std::function<std::optional<bool>(
    const std::string& udid, const simulators::SimulatorScreen& screen, const std::string& path)>;

// The screen writer of the simulator framework, reaching devices through the developer directory
// of `xcode` (borrowed; outlives the writer).
ScreenWriter frameworkScreenWriter(simulators::XcodeLookup& xcode);

// What screenshots use of the application. Shared by every request; immutable.
struct ScreenshotServices {
    // Runs the simulator tool with `arguments` (no input, standard error to the null device, the
    // inherited environment) for at most `timeout` seconds. Blocking.
    std::function<std::optional<simulators::ToolResult>(const std::vector<std::string>& arguments,
                                                        double timeout)>
        simctl;
    // The screen of simulator `udid` in use. Blocking.
    std::function<simulators::SimulatorScreen(const std::string& udid)> screen;
    // Takes the shot without a process when it can; the tool runs when this is missing or gives
    // nothing.
    ScreenWriter writeScreen;
    // The booted simulator the request's holder sees; none when it sees none.
    std::function<asio::awaitable<std::optional<ScreenSource>>(const server::PageRequest&)> source;
    core::BlockingPool* blocking = nullptr;  // borrowed; outlives every request
};

// Screenshots: the simulator tool's PNG as a download, or the picture turned as the page shows it
// and scaled to the screen's size in points.
namespace Screenshot {

// A picture prepared for the page.
struct Shown {
    core::Bytes image;  // PNG
    int width = 0;      // points
    int height = 0;     // points
};

// How long the capture command may run, in seconds.
inline constexpr double kCaptureTimeout = 30;

// True when `bytes` end with the PNG end chunk's type and CRC (an uninterrupted write).
bool isCompletePNG(const core::Bytes& bytes);

// The arguments of the capture command of `udid` on `screen` into the file `path`.
std::vector<std::string> captureArguments(const std::string& udid, const simulators::SimulatorScreen& screen,
                                          const std::string& path);

// The simulator's screen as the simulator tool writes it: PNG bytes, or none when the capture
// fails or leaves no complete PNG. The screen writer takes it when it can, else the tool runs. The
// capture file is removed in every case. Blocking.
std::optional<core::Bytes> capturePNG(const ScreenshotServices& services, const std::string& udid);

// The captured screen decoded and turned by the source's screenshot quarter turns; none when it
// cannot be taken. The capture runs in the background.
asio::awaitable<std::optional<imaging::Image>> captureImage(
    std::shared_ptr<const ScreenshotServices> services, ScreenSource source);

// `picture` scaled from pixels to points (`pointScale` when above 1, else 1), as PNG; none when
// scaling or encoding fails. Blocking.
std::optional<Shown> makeShown(const imaging::Image& picture, double pointScale);

// A screenshot to download: the simulator tool's PNG and the file name it is saved as.
struct Download {
    core::Bytes png;
    std::string fileName;
};

// The screen of the source's simulator as the simulator tool writes it, named for the simulator
// and the time it was asked for; logs its size and how long it took. None when it cannot be taken.
asio::awaitable<std::optional<Download>> download(std::shared_ptr<const ScreenshotServices> services,
                                                  ScreenSource source);
// The screen of the source's simulator turned as the page shows it and scaled to its size in
// points; none when it cannot be taken.
asio::awaitable<std::optional<Shown>> view(std::shared_ptr<const ScreenshotServices> services,
                                           ScreenSource source);

}  // namespace Screenshot

// The screen source of the booted simulator `holder` sees, after bringing the listing up to date;
// none when it sees none.
asio::awaitable<std::optional<ScreenSource>> feedScreenSource(std::shared_ptr<feeds::SimulatorFeeds> feeds,
                                                              access::VideoHolder holder);

}  // namespace lumvane::apps
