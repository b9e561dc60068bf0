/*
 * Takes a picture of a simulator's screen and hands it out either as the captured PNG, for a
 * download, or turned and scaled for the page. Both ways run capturePNG in the blocking pool's
 * tool lane: it asks the screen writer first, runs the simulator tool only when the writer is
 * missing or gives no answer, and keeps the bytes only if they end like a finished PNG. download
 * passes those bytes on unchanged, while view goes through captureImage and then makeShown.
 * feedScreenSource supplies the booted simulator and a function that reads the feed's turns.
 */
#include "apps/Screenshot.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "apps/DownloadName.h"
#include "base/Log.h"
#include "exec/Background.h"
#include "simulators/CoreSimulator.h"
#include "simulators/FileHelpers.h"
#include "simulators/Xcode.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::apps::Screenshot {
namespace {

// An empty file gives empty bytes rather than none; capturePNG still turns those down, because
// isCompletePNG needs at least eight bytes.
std::optional<core::Bytes> readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    core::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// Halves away from zero.
int roundedPoints(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

bool isCompletePNG(const core::Bytes& bytes) {
    static constexpr unsigned char kEnd[] = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // Keeps the subtraction from the end below inside the buffer. Only the tail is compared, so
    // damage earlier in the picture shows up no sooner than in decoding.
    if (bytes.size() < sizeof(kEnd))
        return false;
    return std::equal(std::begin(kEnd), std::end(kEnd), bytes.end() - sizeof(kEnd),
                      [](unsigned char a, auto b) { return a == static_cast<unsigned char>(b); });
}

std::vector<std::string> captureArguments(const std::string& udid, const simulators::SimulatorScreen& screen,
                                          const std::string& path) {
    std::vector<std::string> arguments{"io", udid, "screenshot", "--type=png"};
    // The display is named only when there is a choice: number 2 of several gives "--display=2"
    // before the path, while a single screen leaves the choice to the tool.
    if (screen.isOneOfSeveral)
        arguments.push_back("--display=" + std::to_string(screen.number));
    arguments.push_back(path);
    return arguments;
}

std::optional<core::Bytes> capturePNG(const ScreenshotServices& services, const std::string& udid) {
    // The tool writes into a folder of its own that only this user can enter: in the shared
    // temporary folder, another account could otherwise plant a link at the picture's name.
    const auto made = simulators::makePrivateTemporaryFolder("lumvane-screenshot");
    if (!made) {
        core::log(std::string("screenshot: no private folder: ") + std::strerror(errno));
        return std::nullopt;
    }
    const std::string& folder = *made;
    const std::string path = folder + "/screen.png";
    const auto screen = services.screen(udid);
    // The answer has three states: true and false are final, and only an empty one lets the tool
    // run. A writer that tried and failed therefore ends the capture without a second attempt.
    auto written = services.writeScreen ? services.writeScreen(udid, screen, path) : std::nullopt;
    if (!written) {
        const auto run = services.simctl(captureArguments(udid, screen, path), kCaptureTimeout);
        written = run && run->status == 0;
    }
    std::optional<core::Bytes> png;
    if (*written) {
        png = readWhole(path);
        if (png && !isCompletePNG(*png))
            png.reset();
    }
    // Must come after the read, since the picture lies in this folder; a failed or incomplete
    // capture passes here too.
    simulators::removeItemLogging(folder);
    return png;
}

asio::awaitable<std::optional<imaging::Image>> captureImage(
    std::shared_ptr<const ScreenshotServices> services, ScreenSource source) {
    // Read before the capture is queued, so a turn made while the shot is being taken does not
    // affect it. A source without the function counts as unturned.
    const int turns = source.screenshotTurns ? source.screenshotTurns() : 0;
    // Decoding and turning happen in the same background job as the capture; the job holds its own
    // copies of the services pointer and the identifier.
    auto capture = [services, udid = source.simulator.identifier, turns]() -> std::optional<imaging::Image> {
        const auto png = capturePNG(*services, udid);
        if (!png)
            return std::nullopt;
        auto picture = imaging::decodeImage(*png);
        if (!picture)
            return std::nullopt;
        if (turns % 4 == 0)
            return picture;
        return imaging::rotateImage(*picture, turns);
    };
    co_return co_await core::inBackground(*services->blocking, std::move(capture),
                                          core::BlockingPool::Lane::Tool);
}

// With a scale of 3, a picture 1000 pixels wide becomes 333 points (333.33 rounded). A scale of 1
// or less, zero included, leaves the pixel size as it is.
std::optional<Shown> makeShown(const imaging::Image& picture, double pointScale) {
    const double scale = pointScale > 1 ? pointScale : 1;
    const int width = roundedPoints(picture.width / scale);
    const int height = roundedPoints(picture.height / scale);
    // A very thin picture can round to zero points, which leaves nothing to scale.
    if (width < 1 || height < 1)
        return std::nullopt;
    const auto scaled = imaging::scaleImage(picture, width, height);
    if (!scaled)
        return std::nullopt;
    auto png = imaging::encodePNG(*scaled);
    if (!png)
        return std::nullopt;
    return Shown{std::move(*png), width, height};
}

asio::awaitable<std::optional<Download>> download(std::shared_ptr<const ScreenshotServices> services,
                                                  ScreenSource source) {
    // The wall clock names the file by the moment of the request; the steady clock measures the
    // duration, so a change of the system time cannot distort it.
    const core::WallTime date = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    auto capture = [services, udid = source.simulator.identifier] { return capturePNG(*services, udid); };
    auto png =
        co_await core::inBackground(*services->blocking, std::move(capture), core::BlockingPool::Lane::Tool);
    if (!png)
        co_return std::nullopt;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    core::log("screenshot of " + source.simulator.name + ", " + std::to_string(png->size() / 1024) +
              " KB in " + simulators::formatDecimal(2, took.count()) + " s");
    co_return Download{std::move(*png), downloadFileName(source.simulator.name, date, "png")};
}

asio::awaitable<std::optional<Shown>> view(std::shared_ptr<const ScreenshotServices> services,
                                           ScreenSource source) {
    const auto picture = co_await captureImage(services, source);
    if (!picture)
        co_return std::nullopt;
    // Scaling is a job of its own that names no lane, so it does not hold the tool lane once the
    // capture is done.
    auto scale = [picture = std::move(*picture), pointScale = source.simulator.pointScale] {
        return makeShown(picture, pointScale);
    };
    co_return co_await core::inBackground(*services->blocking, std::move(scale));
}

}  // namespace lumvane::apps::Screenshot

namespace lumvane::apps {

ScreenWriter frameworkScreenWriter(simulators::XcodeLookup& xcode) {
    return [&xcode](const std::string& udid, const simulators::SimulatorScreen& screen,
                    const std::string& path) -> std::optional<bool> {
        // Without this framework function the empty answer sends capturePNG to the tool. A device
        // that is not found below gives false instead, and then no shot is taken at all.
        if (!simulators::coreSimulatorResponds("lvsim_screen_write_png"))
            return std::nullopt;
        const auto device = simulators::coreSimulatorDevice(udid, xcode.current().developerDirectory);
        if (!device)
            return false;
        return simulators::coreSimulatorWriteScreenPNG({*device, static_cast<std::uint32_t>(screen.number)},
                                                       path);
    };
}

asio::awaitable<std::optional<ScreenSource>> feedScreenSource(std::shared_ptr<feeds::SimulatorFeeds> feeds,
                                                              access::VideoHolder holder) {
    const auto seen = co_await feeds->resolveHolderSimulator(std::move(holder));
    if (!seen.booted || !seen.feed)
        co_return std::nullopt;
    // Looks up the turns when called, not here, so each screenshot uses the value that holds at
    // that time.
    auto turns = [feed = seen.feed] {
        return feed->viewers().withState(
            [](const picture::Viewers::State& state) { return state.screenshotTurns; });
    };
    co_return ScreenSource{*seen.booted, std::move(turns)};
}

}  // namespace lumvane::apps
