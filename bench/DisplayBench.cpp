// The simulator display against the runtime of the build: the cost of turning the booted iPhone's
// framebuffer into a frame, and the time from a change of the framebuffer to the delivered frame.
// Runs a service of its own on a fresh device set in a temporary folder. Figures are printed beside
// their goals; nothing is asserted.

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>
#include <stdlib.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OwnRuntime.h"
#include "access/PageClaims.h"
#include "exec/BlockingPool.h"
#include "exec/MainExecutor.h"
#include "picture/CoreSimulatorDisplayDevice.h"
#include "picture/FrameScaler.h"
#include "picture/SimulatorDisplay.h"
#include "picture/Timers.h"
#include "picture/VideoPeers.h"
#include "picture/VideoSource.h"
#include "picture/Viewers.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"

namespace {

using namespace lumvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Keeps fractions, because the target counts in double: 2,500 µs gives 2.5, not 2.
double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the samples by value because it sorts them. The indices round down: 300 samples give the
// median at 150 and the p95 at 285, and a single sample gives 0 for both. An empty list has to
// leave first, as there is no element 0 to read.
void printFigures(const char* what, std::vector<double> samples, const char* anchor) {
    if (samples.empty()) {
        std::printf("%-52s no samples\n", what);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-52s median %6.2f ms  p95 %6.2f ms  (%zu runs)  %s\n", what, samples[samples.size() / 2],
                samples[samples.size() * 95 / 100], samples.size(), anchor);
}

// The cast checks nothing, so callers derive F with decltype from the declaration of the same
// name; a different type would call the function with the wrong signature. The lookup can come
// back null, which is why benchSeedToFrame tests find, framebuffer, part, seed and touch before it
// uses them.
template <typename F>
F operation(const char* name) {
    return reinterpret_cast<F>(simulators::coreSimulatorOperation(name));
}

// Reading the framebuffer in place against the libraries alone on a private copy of it.
void benchSurfaceRead(const std::string& udid, simulators::XcodeLookup& xcode) {
    const auto device = simulators::coreSimulatorDevice(udid, xcode.current().developerDirectory);
    // A missing device carries on as an empty framebuffer and then as a null surface, so the one
    // test below covers each of these misses.
    const auto framebuffer = device ? simulators::coreSimulatorFramebuffer({*device, 1}) : std::nullopt;
    const auto surface =
        framebuffer ? picture::CoreSimulatorDisplayDevice::wrapSurface(*framebuffer) : nullptr;
    if (!surface) {
        std::printf("surface read: no framebuffer\n");
        return;
    }
    std::vector<std::uint8_t> copy;
    picture::SurfaceView pixels;
    (void)surface->read([&](const picture::SurfaceView& read) {
        // Copies whole rows with their padding, stride times height bytes, so the same stride fits
        // the copy. The cast comes before the product so that it is computed in size_t rather than
        // int.
        copy.assign(read.bytes, read.bytes + static_cast<std::size_t>(read.stride) * read.height);
        pixels = read;
    });
    // The view still points into the surface's own memory. From here it describes the copy, so the
    // library's runs need no surface->read around them.
    pixels.bytes = copy.data();
    std::vector<double> display;
    std::vector<double> library;
    picture::PictureRef made;
    picture::FrameScaler scaler;
    // Both ways run in turn within each pass, so a change in the machine's load touches both
    // figures alike.
    for (int i = 0; i < 300; ++i) {
        auto start = Clock::now();
        (void)surface->read([&](const picture::SurfaceView& read) { made = scaler.scale(read, 1440); });
        display.push_back(milliseconds(Clock::now() - start));

        // The size comes from the scaler's own rule for 1440, so the library works towards the
        // same kind of target as the display's call above.
        const auto [width, height] = picture::FrameScaler::scaledSize(pixels.width, pixels.height, 1440);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width) * height * 4);
        auto planes = picture::Picture::make(width, height);
        // Restarted after the buffers are made, so the library's figure holds no allocation, while
        // the display's figure includes whatever the scaler allocates.
        start = Clock::now();
        // Scaling comes before the conversion, so ARGBToI420 handles the target's pixels and not
        // the whole framebuffer.
        libyuv::ARGBScale(pixels.bytes, pixels.stride, pixels.width, pixels.height, scaled.data(), width * 4,
                          width, height, libyuv::kFilterBox);
        libyuv::ARGBToI420(scaled.data(), width * 4, planes->luma.data(), planes->lumaStride,
                           planes->cb.data(), planes->chromaStride, planes->cr.data(), planes->chromaStride,
                           width, height);
        library.push_back(milliseconds(Clock::now() - start));
    }
    // A scaler that returned no picture shows here as a frame of 0x0.
    std::printf("framebuffer %dx%d -> frame %dx%d\n", pixels.width, pixels.height, made ? made->width : 0,
                made ? made->height : 0);
    printFigures("surface read + scale + convert (display)", display, "goal <= 4 ms");
    printFigures("scale + convert of a private copy (libyuv alone)", library, "reference");
}

// Delivered frames and when they came.
struct Deliveries {
    // Guards times. The sink reads the clock while holding it, so the entries stand in rising
    // order and an index noted before a touch leads to the first frame after it.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Clock::time_point> times;
};

// From a change of the framebuffer (its seed moved and the picture is complete) to the frame the
// video source publishes, with the display's grid wait: the Notes app's button changes colour on every touch.
void benchSeedToFrame(const std::string& udid, simulators::XcodeLookup& xcode) {
    asio::io_context context;
    // Without this guard run() would return at once, as nothing is queued yet, and the coroutine
    // below would have no thread.
    auto work = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    core::BlockingPool blocking;
    simulators::ScreenNotes notes(
        [&xcode](const std::string& id) { return simulators::askActiveDisplay(xcode, id); });
    std::promise<std::shared_ptr<picture::SimulatorDisplay>> opened;
    asio::co_spawn(context,
                   picture::SimulatorDisplay::open(
                       udid, picture::SimulatorDisplay::services(context, blocking, notes, xcode)),
                   [&](std::exception_ptr, std::shared_ptr<picture::SimulatorDisplay> display) {
                       opened.set_value(std::move(display));
                   });
    // Blocks until the open has finished on the runner thread. An open that throws arrives as a
    // null display, since co_spawn hands over a default value beside the exception, and the test
    // below catches it.
    auto display = opened.get_future().get();
    const auto find = operation<decltype(&lvsim_device_find)>("lvsim_device_find");
    const auto framebuffer = operation<decltype(&lvsim_screen_framebuffer)>("lvsim_screen_framebuffer");
    const auto seed = operation<decltype(&lvsim_surface_seed)>("lvsim_surface_seed");
    const auto part = operation<decltype(&lvsim_hid_get_implementation)>("lvsim_hid_get_implementation");
    const auto touch = operation<decltype(&lvsim_digitizer_send)>("lvsim_digitizer_send");
    lvsim_surface* surface =
        display && find && framebuffer ? framebuffer(find(nullptr, udid.c_str()), 1) : nullptr;
    lvsim_hid_part* digitizer = part ? part(udid.c_str(), LVSIM_CAPABILITY_DIGITIZER) : nullptr;
    if (surface == nullptr || digitizer == nullptr || seed == nullptr || touch == nullptr) {
        std::printf("seed to frame: no display, framebuffer or digitizer\n");
    } else {
        // The display's pictures go through a video source as a feed's do; its viewers are
        // watched for the whole run, and their stage sink notes when each frame is published.
        Deliveries deliveries;
        const auto timers = std::make_shared<picture::AsioTimers>(context);
        const auto viewers = std::make_shared<picture::Viewers>(
            std::make_shared<access::PageClaims>(), core::Clock::system(),
            [](core::UniqueFunction<void()> reply) { reply(); }, timers);
        viewers->withState([&](picture::Viewers::State& state) {
            state.stageSink = [&deliveries](const picture::FrameRef&) {
                std::scoped_lock lock(deliveries.mutex);
                deliveries.times.push_back(Clock::now());
                deliveries.arrived.notify_all();
            };
        });
        viewers->keepWatched(std::chrono::hours(1));
        // The source opens nothing itself: open yields null, and the display opened above pushes
        // its frames in through handleFrame and handleStillFrame.
        const auto source = std::make_shared<picture::VideoSource>(picture::VideoSource::Setup{
            .targetID = udid,
            .viewers = viewers,
            .video = std::make_shared<picture::NoVideoPeers>(),
            .open = [](std::string) -> asio::awaitable<std::shared_ptr<picture::Display>> {
                co_return nullptr;
            },
            .refreshFeeds = [] {},
            .main = std::make_shared<core::ThreadMainExecutor>(),
            .timers = timers,
            .clock = &core::Clock::system(),
        });
        display->start([&](const picture::DisplayFrame& frame) { source->handleFrame(frame); },
                       [&] { source->handleStillFrame(); });
        // Spins without a pause, so the change is noticed as early as possible. An odd seed marks
        // a picture still being written: from 8, a 9 keeps waiting and a 10 ends with true. A seed
        // that stays at its old value gives false after one second.
        const auto changedFrom = [&](std::uint32_t from) {
            std::uint32_t now = seed(surface);
            const auto limit = Clock::now() + 1s;
            while ((now == from || (now & 1) != 0) && Clock::now() < limit)
                now = seed(surface);
            return now != from;
        };
        // Open the Notes app; its button then changes colour as a finger goes down and up.
        const std::uint32_t home = seed(surface);
        touch(digitizer, 0.373, 0.105, LVSIM_EVENT_START, LVSIM_EDGE_NONE, 1);
        touch(digitizer, 0.373, 0.105, LVSIM_EVENT_END, LVSIM_EDGE_NONE, 1);
        (void)changedFrom(home);
        // Gives the app time to finish opening, so the changes timed below come from its button.
        std::this_thread::sleep_for(500ms);
        std::vector<double> samples;
        // Even passes put the finger down and odd ones lift it, so each touch should change the
        // colour. The pause at the end runs from 20 to 52 ms: pass 0 waits 20, pass 1 waits 27,
        // pass 5 waits 20 + 35 % 33 = 22. As 7 and 33 share no factor, 33 passes in a row go
        // through each of the 33 lengths.
        for (int i = 0; i < 120; ++i) {
            std::size_t before = 0;
            {
                std::scoped_lock lock(deliveries.mutex);
                before = deliveries.times.size();
            }
            // Has to be read before the touch; read afterwards, it could already hold the new
            // value and the wait would run out.
            const std::uint32_t from = seed(surface);
            touch(digitizer, 0.168, 0.191, i % 2 == 0 ? LVSIM_EVENT_START : LVSIM_EVENT_END, LVSIM_EDGE_NONE,
                  1);
            // A touch that left the framebuffer as it was gives no sample, so the printed number
            // of runs can be below 120.
            if (!changedFrom(from))
                continue;
            const auto changed = Clock::now();
            std::unique_lock lock(deliveries.mutex);
            // The predicate also accepts a frame published before the wait began. With 40 entries
            // noted before the touch it waits for a 41st and then times entry 40, the first new
            // frame, even if more have come since.
            if (deliveries.arrived.wait_for(lock, 1s, [&] { return deliveries.times.size() > before; }))
                samples.push_back(milliseconds(deliveries.times[before] - changed));
            // Released before the pause; otherwise the sink would block on the mutex and hold up
            // the publishing for that long.
            lock.unlock();
            // Changes come at every phase of the 1/30 s grid.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 7) % 33));
        }
        printFigures("seed change -> frame published by the video source (grid wait included)", samples,
                     "goal: median <= 40 ms");
        // Both handles are known to be non-null in this branch, so each is released without a
        // further test.
        operation<decltype(&lvsim_surface_release)>("lvsim_surface_release")(surface);
        operation<decltype(&lvsim_hid_part_release)>("lvsim_hid_part_release")(digitizer);
    }
    if (display) {
        std::promise<void> closed;
        // Closing ends with a callback, so the promise holds this thread until it has come. This
        // happens while the context still runs, before its guard is dropped below.
        display->close([&] { closed.set_value(); });
        closed.get_future().wait();
        display.reset();
    }
    // Dropping the guard lets run() return once its remaining work is done. Joining first would
    // wait forever, and destroying the thread unjoined would end the program.
    work.reset();
    runner.join();
}

}  // namespace

// The two parts take turns on one booted device, so the display of the second is not yet open
// while the first is timed. The result of withOwnRuntime becomes the exit code.
int main() {
    return bench::withOwnRuntime("display", [](const std::string& udid, simulators::XcodeLookup& xcode) {
        benchSurfaceRead(udid, xcode);
        benchSeedToFrame(udid, xcode);
    });
}
