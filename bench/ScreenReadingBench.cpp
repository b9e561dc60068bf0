// Reading the screen for agents: the CPU that 50 screen waits on a still screen cost, beside the
// bare timers they sleep on, and the text recognition of an iPhone screenshot with one engine kept
// warm, beside the PNG decoding of the same shot. Figures are printed, nothing is asserted.
#include <sys/resource.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>

#include "RuntimeBench.h"
#include "apps/Screenshot.h"
#include "http/RequestHead.h"
#include "input/ScreenText.h"
#include "input/ScreenWait.h"
#include "simulators/ToolRunner.h"

namespace lumvane::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kWaits = 50;
// Only the bare timers read this length. The screen waits take theirs from window=5 and timeout=5
// in the request line of benchWaits, so the two have to be changed together or the figures no
// longer cover the same span.
constexpr core::BootTime kWaitLength = 5s;

// User plus system time of the whole process, all its threads included, so work on another thread
// counts too. Only the difference between two calls is of use.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Dividing by 1e6 makes the sum a double: 2 s and 500000 us give 2.5.
    const auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Has the shape services.sleep asks for, so the waits and the bare timers sleep through the same
// code and differ only in the work between sleeps.
asio::awaitable<bool> sleepOnTimer(core::BootTime delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return true;
}

// The share of one core that `spawn` costs while `context` runs on this thread, in per cent.
template <typename Spawn>
double coreShare(Spawn spawn) {
    // The coroutines handed over by spawn are only queued here; their bodies first run inside
    // context.run(), after both clocks are read. run() returns once the last of them has ended,
    // since nothing else keeps the context busy.
    asio::io_context context;
    spawn(context);
    const double cpu = cpuSeconds();
    const auto started = BenchClock::now();
    context.run();
    const double wall = std::chrono::duration<double>(BenchClock::now() - started).count();
    // For example, 0.1 s of processor time over 5 s of wall time gives 2 per cent.
    return 100 * (cpuSeconds() - cpu) / wall;
}

void benchWaits() {
    const core::Clock& clock = core::Clock::system();
    // Taken once, so the screen has been still for 60 s at the start and for longer at each later
    // look, while the frame time below is read anew on each call.
    const core::BootTime stillSince = clock.sinceBoot() - 60s;
    // A still screen with fresh frames and a tree of 200 texts that never changes: the waits ask
    // for a change that does not come, so each runs its whole window.
    input::TreeSight sight{42, {}};
    for (int i = 0; i < 200; ++i)
        sight.texts.push_back("Element number " + std::to_string(i));
    input::ScreenWait::Services services;
    services.sleep = sleepOnTimer;
    // The closure holds sight by reference and its coroutine reads it through the closure, so
    // sight and services must both live until coreShare returns.
    services.lookAtTree = [&sight](std::string) -> asio::awaitable<input::TreeLook> {
        co_return input::TreeLook{sight};
    };
    const input::ScreenWait::Watched watched{
        "UDID",
        [&] {
            return input::ScreenWait::ScreenFacts{stillSince, clock.sinceBoot(), true};
        },
        [] { return false; }};
    const auto line = http::RequestLine::parse("GET /api/wait?change=1&window=5&timeout=5 HTTP/1.1");
    const double waits = coreShare([&](asio::io_context& context) {
        for (int i = 0; i < kWaits; ++i) {
            auto query = [&line](std::string_view name) { return line.queryValue(name); };
            // The request gets the boot time of its own making, shortly before the context runs.
            auto wait = input::ScreenWait::run(input::ScreenWait::makeRequest(query, clock.sinceBoot()),
                                               watched, services, clock);
            asio::co_spawn(context, std::move(wait), asio::detached);
        }
    });
    const double timers = coreShare([&](asio::io_context& context) {
        for (int i = 0; i < kWaits; ++i) {
            // The closure is destroyed at the end of each loop pass, before context.run() starts
            // the body. It therefore captures nothing; a captured variable would be read from a
            // dead object.
            auto sleeper = []() -> asio::awaitable<void> {
                const auto end = BenchClock::now() + kWaitLength;
                // Each sleep lasts at least 50 ms, so a coroutine wakes at most about 100 times in
                // 5 s, and the 50 together about 5000 times.
                while (BenchClock::now() < end)
                    co_await sleepOnTimer(50ms);
            };
            asio::co_spawn(context, sleeper(), asio::detached);
        }
    });
    std::printf("%-60s %6.2f %% of one core  (goal under 5 %%)  anchor: %d bare 0.05 s timers %.2f %%\n",
                "50 screen waits on a still screen, 5 s", waits, kWaits, timers);
}

void benchRecognition(const std::string& udid) {
    simulators::XcodeLookup xcode;
    apps::ScreenshotServices services;
    services.simctl = [&xcode](const std::vector<std::string>& arguments, double timeout) {
        return simulators::runTool(xcode.current().simctlPath(), arguments, std::nullopt, false, {}, timeout);
    };
    services.screen = [](const std::string&) { return simulators::SimulatorScreen{}; };
    // A screen with text on it: the sample notice board showing two notices.
    const std::string app =
        std::string(LUMVANE_BENCH_PLATFORM_ROOT) + "/Library/Developer/SampleApps/Bulletin.app";
    const std::string bulletin = "com.lumvane.sample.bulletin";
    // The order counts: permission and launch both name an app that must be installed first.
    services.simctl({"install", udid, app}, 60);
    services.simctl({"privacy", udid, "grant", "notifications", bulletin}, 60);
    services.simctl({"launch", udid, bulletin}, 60);
    for (const char* notice :
         {R"({"aps":{"alert":{"title":"Mañana habrá reunión","body":"Meeting moved to noon"}}})",
          R"({"aps":{"alert":{"title":"Build 42 is ready","body":"Tap to install it"}}})"}) {
        // The "-" makes simctl read the notice from standard input, which is the string passed
        // after the arguments.
        simulators::runTool(xcode.current().simctlPath(), {"push", udid, bulletin, "-"}, std::string(notice),
                            false, {}, 60);
    }
    // Leaves time for the notices to be drawn before the single shot that both the decoding and
    // the recognition work on.
    std::this_thread::sleep_for(1s);
    const auto png = apps::Screenshot::capturePNG(services, udid);
    if (!png) {
        std::printf("no screenshot of %s\n", udid.c_str());
        return;
    }
    std::vector<double> decodes;
    std::optional<imaging::Image> picture;
    for (int i = 0; i < 10; ++i) {
        const auto started = BenchClock::now();
        // The last decoded picture is kept and becomes the recognizer's input below.
        picture = imaging::decodeImage(*png);
        decodes.push_back(milliseconds(BenchClock::now() - started));
    }
    if (!picture)
        return;
    input::TextRecognizer recognizer(1);
    // The engine is made before the readings and timed apart, so the first reading doesn't carry
    // that cost.
    const auto warming = BenchClock::now();
    if (!recognizer.warmUp()) {
        std::printf("the recognition's language data is missing\n");
        return;
    }
    const double warmUp = milliseconds(BenchClock::now() - warming);
    std::vector<double> readings;
    std::size_t lines = 0;
    for (int i = 0; i < 5; ++i) {
        const auto started = BenchClock::now();
        // A failed recognition counts as zero lines and its time is still recorded; the count
        // printed is that of the last run.
        lines = recognizer.recognize(*picture, 3).value_or(std::vector<input::ScreenTextLine>{}).size();
        readings.push_back(milliseconds(BenchClock::now() - started));
    }
    char anchor[160];
    std::snprintf(anchor, sizeof(anchor), "anchor: PNG decode %.2f ms; engine made in %.0f ms; %zu lines",
                  decodes[decodes.size() / 2], warmUp, lines);
    const std::string what = "text of a " + std::to_string(picture->width) + "x" +
                             std::to_string(picture->height) + " screenshot, warm engine";
    printFigures(what.c_str(), readings, anchor);
}

}  // namespace
}  // namespace lumvane::bench

int main() {
    using namespace lumvane::bench;
    // The waits need no simulator, so they run before the runtime exists.
    benchWaits();
    OwnRuntime runtime;
    if (!runtime.bootedSimulator().empty())
        benchRecognition(runtime.bootedSimulator());
    return 0;
}
