#include "platform/simulator/capture/SimctlIo.h"

#include <gst/gst.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>

#include "platform/simulator/Orientation.h"
#include "platform/simulator/SurfaceMemory.h"
#include "platform/simulator/capture/ScreenPicture.h"
#include "platform/simulator/capture/ScreenRecorder.h"
#include "platform/simulator/tools/ToolSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// GLib allocates at load time and keeps it for the life of the process (a block its library
// constructor makes); that is not ours to free, and would otherwise fail every recording run.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so.0\n";
}
#endif

namespace lumvane::platform {
namespace {

constexpr const char* kTool = "simctl";
constexpr int kUsage = 64;
// A movie's pictures per second; a still screen repeats its last picture at this rate.
constexpr int kFramesPerSecond = 30;
// How long the muxer may take to write the movie's index after the stop.
constexpr std::chrono::seconds kFinishLimit{15};
// How long the first picture may take to reach the encoder, which starts up on it.
constexpr std::chrono::seconds kStartLimit{3};

std::atomic<bool> stopRequested = false;

void noteStop(int) {
    stopRequested = true;
}

int usage(const std::string& problem) {
    std::cerr << "simctl: " << problem
              << " (usage: simctl io <device> screenshot --type=png [--display=N] <file> | "
                 "recordVideo [--codec=h264] [--force] [--display=N] <file>)\n";
    return kUsage;
}

int failed(const std::string& problem) {
    std::cerr << "An error was encountered processing the command: " << problem << "\n";
    return 1;
}

struct IoRequest {
    std::string udid;
    std::string operation;
    std::uint32_t display = 1;
    bool force = false;
    std::string file;
};

// Reads the command line; the problem text when it is wrong.
std::optional<std::string> parse(const std::vector<std::string>& arguments, IoRequest& request) {
    if (arguments.size() < 2)
        return "give a device and an operation";
    request.udid = arguments[0];
    request.operation = arguments[1];
    if (request.operation != "screenshot" && request.operation != "recordVideo")
        return "unknown io operation " + request.operation;
    const bool screenshot = request.operation == "screenshot";
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--display=", 0) == 0) {
            const std::string number = argument.substr(10);
            char* end = nullptr;
            const unsigned long display = std::strtoul(number.c_str(), &end, 10);
            if (number.empty() || *end != '\0' || display == 0 || display > 64)
                return "the display must be a screen number";
            request.display = static_cast<std::uint32_t>(display);
        } else if (screenshot && argument.rfind("--type=", 0) == 0) {
            if (argument != "--type=png")
                return "only --type=png is written";
        } else if (!screenshot && (argument == "--force" || argument == "-f")) {
            request.force = true;
        } else if (!screenshot && argument.rfind("--codec=", 0) == 0) {
            if (argument != "--codec=h264")
                return "only --codec=h264 is recorded";
        } else if (argument.size() > 1 && argument.front() == '-') {
            return "unknown option " + argument;
        } else if (request.file.empty()) {
            request.file = argument;
        } else {
            return "give one file";
        }
    }
    if (request.file.empty())
        return "give the file to write";
    return std::nullopt;
}

struct Screen {
    std::unique_ptr<SurfaceMemory> surface;
    int turns = 0;
};

// The booted device's screen `display`, mapped; nothing after saying why.
std::optional<Screen> openScreen(ServiceConnection& service, const IoRequest& request) {
    const auto device = ask<protocol::Device>(service, kTool, {request.udid});
    if (!device)
        return std::nullopt;
    if (device->state != "Booted") {
        failed("Unable to lookup in current state: " + device->state);
        return std::nullopt;
    }
    for (const auto& entry : device->screens) {
        if (entry.id != request.display)
            continue;
        Screen screen{SurfaceMemory::open(entry.surface),
                      interfaceQuarterTurns(entry.uiOrientation).value_or(0)};
        if (!screen.surface) {
            failed("the screen of " + request.udid + " cannot be read");
            return std::nullopt;
        }
        return screen;
    }
    failed(request.udid + " has no display " + std::to_string(request.display));
    return std::nullopt;
}

int screenshot(const Screen& screen, const IoRequest& request) {
    if (auto written = writeNewestPng(*screen.surface, screen.turns, request.file); !written)
        return failed(written.error());
    return 0;
}

// Sleeps until `deadline` on the monotonic clock, or until a signal arrives.
void sleepUntil(std::chrono::steady_clock::time_point deadline) {
    const auto since = deadline.time_since_epoch();
    timespec at{};
    at.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    at.tv_nsec = static_cast<long>((since - std::chrono::seconds(at.tv_sec)).count());
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// Records the screen into `recorder` until SIGINT or SIGTERM, then finishes the movie. The exit
// status.
int recordUntilStopped(ScreenRecorder& recorder, const SurfaceMemory& surface) {
    // Pictures are stamped by the monotonic clock from the start, which is when the encoder took
    // the first picture; a slot missed while the process was busy is skipped, never shifted.
    const std::chrono::nanoseconds frame =
        std::chrono::nanoseconds(std::chrono::seconds(1)) / kFramesPerSecond;
    std::uint32_t seed = surface.seed();
    recorder.add(copyNewestPicture(surface), std::chrono::nanoseconds(0));
    recorder.waitUntilTaken(kStartLimit);
    if (const std::string failure = recorder.failure(); !failure.empty())
        return failed("the recording failed: " + failure);
    const auto start = std::chrono::steady_clock::now();
    std::cerr << "Recording started" << std::endl;
    std::chrono::nanoseconds last{0};
    for (std::int64_t slot = 1; !stopRequested; ++slot) {
        sleepUntil(start + slot * frame);
        const auto now = std::chrono::steady_clock::now() - start;
        slot = std::max<std::int64_t>(slot, now / frame);
        last = slot * frame;
        if (surface.seed() != seed) {
            seed = surface.seed();
            recorder.add(copyNewestPicture(surface), last);
        } else {
            recorder.repeat(last);
        }
        if (const std::string failure = recorder.failure(); !failure.empty())
            return failed("the recording failed: " + failure);
    }
    // The last picture lasts until the stop: a stop that came while a picture was being taken
    // would otherwise end the movie up to that picture's work early.
    if (const auto stopped = std::chrono::steady_clock::now() - start; stopped > last)
        recorder.repeat(stopped);
    if (auto finished = recorder.finish(kFinishLimit); !finished)
        return failed("the movie could not be finished: " + finished.error());
    return 0;
}

int recordVideo(const Screen& screen, const IoRequest& request) {
    struct stat existing {};
    if (!request.force && ::stat(request.file.c_str(), &existing) == 0)
        return failed(request.file + " exists; give --force to replace it");
    struct sigaction stop {};
    stop.sa_handler = noteStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    gst_init(nullptr, nullptr);
    int status = 0;
    {
        auto recorder = ScreenRecorder::start(request.file, screen.surface->width(), screen.surface->height(),
                                              kFramesPerSecond);
        status = recorder ? recordUntilStopped(**recorder, *screen.surface) : failed(recorder.error());
    }
    // GStreamer's registry, caches and threads go before the process ends.
    gst_deinit();
    return status;
}

}  // namespace

int simctlIo(ServiceConnection& service, const std::vector<std::string>& arguments) {
    IoRequest request;
    if (const auto problem = parse(arguments, request))
        return usage(*problem);
    const auto screen = openScreen(service, request);
    if (!screen)
        return 1;
    return request.operation == "screenshot" ? screenshot(*screen, request) : recordVideo(*screen, request);
}

}  // namespace lumvane::platform
