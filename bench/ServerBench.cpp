// Per-request costs of the page server's pure steps: reading a head and writing replies.
#include <benchmark/benchmark.h>

#include "http/Replies.h"
#include "http/RequestHead.h"
#include "http/RequestReader.h"
#include "texts/Texts.h"

namespace {

using namespace lumvane;

// A head shaped like the page's frame polls.
const std::string kHead =
    "GET /api/frame?after=1234&quality=70 HTTP/1.1\r\nHost: 192.168.1.20:47380\r\n"
    "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15\r\n"
    "Accept: */*\r\nAccept-Language: es-ES,es;q=0.9\r\nCookie: "
    "lumvane_signin=0123456789abcdefghijklmnopqrstuvwxyzABCDEFG\r\n"
    "Referer: https://192.168.1.20:47380/\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: "
    "keep-alive\r\n\r\n";

void parseHead(benchmark::State& state) {
    for (auto _ : state) {
        // Cuts off the last four characters, the blank line "\r\n\r\n" that ends the head, so
        // parse sees the request line and the fields only.
        auto head = http::RequestHead::parse(std::string_view(kHead).substr(0, kHead.size() - 4));
        benchmark::DoNotOptimize(head);
    }
}
BENCHMARK(parseHead);

void readRequestFromBuffer(benchmark::State& state) {
    // Both answers are false, so the request is taken as neither an upload nor an upgrade.
    const http::ReaderRoutes routes{
        .isUpload = [](const http::RequestLine&) { return false; },
        .isUpgrade = [](const http::RequestLine&) { return false; },
    };
    for (auto _ : state) {
        // The reader is given a changeable buffer, so each pass starts from a fresh one holding
        // the whole head. Filling it is part of the measured time.
        core::Bytes buffer(kHead.begin(), kHead.end());
        auto step = http::readRequest(buffer, false, "bench", routes);
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(readRequestFromBuffer);

void writeJsonReply(benchmark::State& state) {
    // A policy text of 400 characters, built outside the loop so that only the writing of the
    // reply is timed.
    const std::string policy(400, 'p');
    for (auto _ : state) {
        auto reply = http::jsonReply(http::HTTPStatus::ok, R"({"outcome":"done"})", {}, policy);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(writeJsonReply);

void writeRefusal(benchmark::State& state) {
    // The same policy length as in writeJsonReply, which keeps the two figures comparable.
    const std::string policy(400, 'p');
    for (auto _ : state) {
        auto reply =
            http::refusalReply(http::RefusalReply::noSimulator(), core::Language::english, false, policy);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(writeRefusal);

}  // namespace

BENCHMARK_MAIN();
