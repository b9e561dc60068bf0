// The app log's ingestion in lines per second: chunks of the log stream's NDJSON output, as the
// runtime writes them for an app's messages, cut into lines, decoded, numbered and kept (with the
// trimming past 6,000 entries), which is what the log does with each chunk under and beside its
// lock. Beside it the anchor of the same run: the same lines parsed as JSON alone. Figures are
// printed; nothing is asserted.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/AppLogEntries.h"
#include "simulators/SimulatorLogStream.h"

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

BENCHMARK_MAIN();
