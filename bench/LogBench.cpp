// The cost of composing and writing a log line: the escaping scan of text that needs none must
// not copy, and one line costs one write per destination.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/Log.h"

namespace {

void EscapeCleanText(benchmark::State& state) {
    const std::string text = "GET /api/frame from 192.168.1.20:53122 (Safari on iPhone)";
    for (auto _ : state)
        benchmark::DoNotOptimize(lumvane::core::escapeLogText(text));
}
BENCHMARK(EscapeCleanText);

void EscapeTextWithControls(benchmark::State& state) {
    const std::string text = "name with\na line feed\tand a tab \xE2\x80\xA8 and a separator";
    for (auto _ : state)
        benchmark::DoNotOptimize(lumvane::core::escapeLogText(text));
}
BENCHMARK(EscapeTextWithControls);

void WriteLineToDevNull(benchmark::State& state) {
    const int sink = ::open("/dev/null", O_WRONLY);
    lumvane::core::LogFile file(std::nullopt, sink);
    const std::string line = "14:03:27 GET /api/frame from 192.168.1.20:53122\n";
    for (auto _ : state)
        file.write(line);
    ::close(sink);
}
BENCHMARK(WriteLineToDevNull)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
