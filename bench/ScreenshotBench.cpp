// Screenshot latency at iPhone size (1179×2556), against a runtime service of its own; every
// series starts after a few unmeasured runs:
// - a screenshot as Lumvane takes it (Screenshot::capturePNG with the application's services: a
//   private folder, the screen in use, the simulator framework writing the PNG on the caller's
//   thread without a process, the file read back and checked, the folder removed), beside its goal
//   of 40 ms;
// - the whole "simctl io <udid> screenshot --type=png <file>" run, a process per shot, the anchor
//   (the road Lumvane took before);
// - in process, the tool's own road (the PNG written straight from the screen's surface) at zlib
//   level 1, the level the tool writes, and the copy-then-write road at levels 1, 3 and 6, with the
//   file sizes: the anchors the whole run is measured against.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/Screenshot.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SurfaceMemory.h"
#include "platform/simulator/capture/ScreenPicture.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"

namespace {

using namespace lumvane::platform;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

const std::string kSimctl =
    std::string(LUMVANE_BENCH_PLATFORM_ROOT) + "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl";

constexpr int kWarmUp = 3;

void printFigures(const std::string& what, std::vector<double> samples, const std::string& note = "") {
    std::sort(samples.begin(), samples.end());
    std::printf("%-52s median %6.2f ms  p90 %6.2f ms  (%zu runs)%s%s\n", what.c_str(),
                samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.size(),
                note.empty() ? "" : "  ", note.c_str());
}

// Processor time of this thread: on a busy machine it shows the work apart from the waiting.
double cpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

}  // namespace

int main() {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("lumvane-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    ::setenv("LUMVANE_PLATFORM_ROOT", LUMVANE_BENCH_PLATFORM_ROOT, 1);
    // The service started for this run ends with it, however the run ends.
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            stopService();
            std::filesystem::remove_all(folder);
        }
    } cleanup{folder};
    const Json listing = Json::parse(output(kSimctl + " list --json devices"), nullptr, false);
    std::string udid;
    const Json byRuntime = listing.value("devices", Json::object());
    for (const auto& [runtime, devices] : byRuntime.items()) {
        for (const auto& device : devices) {
            if (device["state"] == "Booted")
                udid = device["udid"];
        }
    }
    if (udid.empty()) {
        std::printf("no booted device\n");
        return 1;
    }
    const std::string file = folder + "/shot.png";
    {
        // The services as the application makes them.
        lumvane::simulators::XcodeLookup xcode;
        lumvane::simulators::ScreenNotes notes([&xcode](const std::string& device) {
            return lumvane::simulators::askActiveDisplay(xcode, device);
        });
        lumvane::apps::ScreenshotServices services;
        // No tool: a shot the framework did not take ends the run instead of timing the tool.
        services.simctl = [](const std::vector<std::string>&,
                             double) -> std::optional<lumvane::simulators::ToolResult> {
            return std::nullopt;
        };
        services.screen = [&](const std::string& device) {
            return lumvane::simulators::SimulatorScreen::current(device, notes, xcode);
        };
        services.writeScreen = lumvane::apps::frameworkScreenWriter(xcode);
        std::vector<double> shots;
        for (int i = 0; i < kWarmUp + 30; ++i) {
            const auto start = Clock::now();
            if (!lumvane::apps::Screenshot::capturePNG(services, udid)) {
                std::printf("the simulator framework did not take the screenshot\n");
                return 1;
            }
            if (i >= kWarmUp)
                shots.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        printFigures("screenshot as Lumvane takes it (no process)", shots, "goal: median <= 40 ms");
    }
    std::vector<double> runs;
    for (int i = 0; i < kWarmUp + 30; ++i) {
        const auto start = Clock::now();
        if (std::system((kSimctl + " io " + udid + " screenshot --type=png " + file).c_str()) != 0)
            return 1;
        if (i >= kWarmUp)
            runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    printFigures("simctl io screenshot, whole run", runs, "anchor: a process per shot");

    auto service = ServiceConnection::connect({});
    std::unique_ptr<SurfaceMemory> surface;
    if (service) {
        const auto device = protocol::call<protocol::Device>(**service, {udid}, std::chrono::seconds(10));
        if (device && !device->screens.empty())
            surface = SurfaceMemory::open(device->screens[0].surface);
    }
    // One in-process series: its wall and processor times.
    auto series = [&](const std::string& what, const auto& write) {
        std::vector<double> encodes;
        std::vector<double> processor;
        for (int i = 0; i < kWarmUp + 15; ++i) {
            const auto start = Clock::now();
            const double cpuStart = cpuMilliseconds();
            if (!write())
                return false;
            if (i >= kWarmUp) {
                encodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                processor.push_back(cpuMilliseconds() - cpuStart);
            }
        }
        struct stat info {};
        ::stat(file.c_str(), &info);
        printFigures(what + ", " + std::to_string(info.st_size / 1024) + " KB", encodes, "anchor");
        printFigures("  the same in processor time", processor);
        return true;
    };
    if (surface) {
        if (!series("straight from the surface, PNG at level 1",
                    [&] { return static_cast<bool>(writeNewestPng(*surface, 0, file, 1)); }))
            return 1;
        for (const int level : {1, 3, 6}) {
            const bool written = series("copy and PNG at level " + std::to_string(level), [&] {
                return static_cast<bool>(
                    writePng(turnedPicture(copyNewestPicture(*surface), 0), file, level));
            });
            if (!written)
                return 1;
        }
    }
    return 0;
}
