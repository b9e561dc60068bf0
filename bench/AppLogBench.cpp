// The app log's ingestion in lines per second: chunks of the log stream's NDJSON output, as the
// runtime writes them for an app's messages, cut into lines, decoded, numbered and kept (with the
// trimming past 6,000 entries), which is what the log does with each chunk under and beside its
// lock. Beside it the anchor of the same run: the same lines parsed as JSON alone. Figures are
// printed; nothing is asserted. Then the installed apps' listing alone and with slow opens in flight.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/AppLogEntries.h"
#include "apps/OpenApps.h"
#include "platform/defaults/Defaults.h"
#include "simulators/SimulatorLogStream.h"
#include "support/TempFolder.h"

namespace {

using namespace lumvane;

constexpr int kLinesPerChunk = 64;

// One chunk of the stream: kLinesPerChunk records of an app, each with a message of `length` bytes.
std::string chunk(std::size_t length) {
    std::string text;
    for (int line = 0; line < kLinesPerChunk; ++line) {
        nlohmann::ordered_json record = {
            {"timestamp", "2026-12-17 17:03:48.123456+0000"},
            {"messageType", line % 8 == 0 ? "Error" : "Default"},
            {"category", "network"},
            {"eventMessage", "request " + std::to_string(line) + " " + std::string(length, 'x')},
            {"process", "Bulletin"},
            {"processImagePath", "/data/A1/Bulletin.app/Bulletin"},
            {"senderImagePath", "/data/A1/Bulletin.app/Bulletin"}};
        text += record.dump() + "\n";
    }
    return text;
}

void ingest(benchmark::State& state) {
    const std::string text = chunk(static_cast<std::size_t>(state.range(0)));
    apps::AppLogEntries entries;
    simulators::SimulatorLogStream::PendingLine pending;
    for (auto _ : state) {
        std::vector<apps::AppLogLine> lines;
        for (const auto& line : simulators::SimulatorLogStream::takeLines(pending, text)) {
            if (line.starts_with('{')) {
                if (auto decoded = apps::AppLogLine::decode(line))
                    lines.push_back(std::move(*decoded));
            }
        }
        entries.append(lines);
        benchmark::DoNotOptimize(entries.nextSequence());
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerChunk);
}
BENCHMARK(ingest)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The anchor: the same lines parsed as JSON, nothing else.
void parseOnly(benchmark::State& state) {
    const std::string text = chunk(static_cast<std::size_t>(state.range(0)));
    simulators::SimulatorLogStream::PendingLine pending;
    const auto lines = simulators::SimulatorLogStream::takeLines(pending, text);
    for (auto _ : state) {
        for (const auto& line : lines)
            benchmark::DoNotOptimize(nlohmann::json::parse(line));
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerChunk);
}
BENCHMARK(parseOnly)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The installed apps' listing ("GET /api/apps") alone, and while eight slow app opens
// ("POST /api/apps/open") hold their tool runs, printed beside each other. The simulator tool is a
// stand-in: its listing takes 120 ms (the real listing's time alone), and each launch holds its
// thread until the benchmark ends, as a launch of up to 300 s does. Goal: the listing with the
// opens in flight takes as long as alone, not the opens' time.
namespace {

constexpr auto kListingTime = std::chrono::milliseconds(120);
constexpr int kSlowOpens = 8;

class SlowOpens {
  public:
    SlowOpens() {
        apps_ = apps::OpenApps::make(apps::OpenApps::Services{
            .simctl = [this](const std::vector<std::string>& arguments, const std::optional<std::string>&,
                             bool, const std::map<std::string, std::string>&,
                             double) -> std::optional<simulators::ToolResult> {
                if (arguments[0] == "launch") {
                    std::unique_lock lock(mutex_);
                    ++launching_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return released_; });
                    return simulators::ToolResult{0, ""};
                }
                std::this_thread::sleep_for(kListingTime);
                return simulators::ToolResult{0, listing()};
            },
            .defaults = defaults_,
            .blocking = blocking_,
            .clock = core::Clock::system()});
        runner_ = std::thread([this] { io_.run(); });
    }
    ~SlowOpens() {
        {
            std::scoped_lock lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        work_.reset();
        runner_.join();
    }
    SlowOpens(const SlowOpens&) = delete;
    SlowOpens& operator=(const SlowOpens&) = delete;

    // Starts the opens and returns once every one holds its tool run.
    void startOpens() {
        for (int open = 0; open < kSlowOpens; ++open)
            asio::co_spawn(io_, apps_->launch("com.example.app" + std::to_string(open), "U"), asio::detached);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return launching_ == kSlowOpens; });
    }

    // One listing of the installed apps, as "GET /api/apps" asks for it.
    void list() {
        auto listed = asio::co_spawn(io_, apps_->listInstalled(simulators::Simulator{.identifier = "U"}),
                                     asio::use_future);
        benchmark::DoNotOptimize(listed.get());
    }

  private:
    // The listing of 20 user apps, as the simulator tool prints it.
    static std::string listing() {
        std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
        for (int app = 0; app < 20; ++app) {
            const std::string id = "com.example.app" + std::to_string(app);
            text += "<key>" + id + "</key><dict><key>ApplicationType</key><string>User</string>" +
                    "<key>CFBundleIdentifier</key><string>" + id + "</string><key>Path</key><string>/data/" +
                    std::to_string(app) + "/App.app</string><key>CFBundleName</key><string>App " +
                    std::to_string(app) + "</string></dict>";
        }
        return text + "</dict></plist>";
    }

    testing::TempFolder folder_;
    platform::Defaults defaults_{folder_.file("defaults.json")};
    core::BlockingPool blocking_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
        asio::make_work_guard(io_)};
    std::thread runner_;
    std::shared_ptr<apps::OpenApps> apps_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int launching_ = 0;      // Guarded by mutex_.
    bool released_ = false;  // Guarded by mutex_.
};

void ListInstalledApps(benchmark::State& state) {
    SlowOpens apps;
    const bool withOpens = state.range(0) != 0;
    if (withOpens)
        apps.startOpens();
    for (auto _ : state)
        apps.list();
    state.SetLabel(withOpens ? "with eight slow opens in flight" : "alone (anchor)");
    state.counters["goal_ms_as_alone"] = std::chrono::duration<double, std::milli>(kListingTime).count();
}
BENCHMARK(ListInstalledApps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
