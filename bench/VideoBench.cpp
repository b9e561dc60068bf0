// The video road against its goals, in one run: glass to glass (a new screen handed to the peers
// until the receiving page's decoder gives it out; goal: median at most 55 ms) beside the JPEG
// road's cost for the same picture, and the CPU one peer costs at 30 frames a second at
// 642 × 1392 with 1, 4 and 8 peers on one simulator (goal: at most 30 % of a core per peer; the
// prototype's anchor was 33 %). The pages are played by webrtcbin receivers in this process over
// loopback; for the CPU figure they do not decode.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/PageClaims.h"
#include "base/Clock.h"
#include "picture/HardwareJPEG.h"
#include "picture/VideoPeersImpl.h"
#include "picture/WebRTCContext.h"
#include "support/WebRTCReceiver.h"

namespace {

using namespace lumvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 642;
constexpr int kHeight = 1392;
constexpr auto kFramePeriod = std::chrono::microseconds(33'333);

// A screen whose luma is `level` everywhere but a band that moves with `frame`, so every frame
// has something to code.
picture::DisplayFrame screen(int level, int frame) {
    auto picture = picture::Picture::make(kWidth, kHeight);
    std::fill(picture->luma.begin(), picture->luma.end(), static_cast<std::uint8_t>(level));
    const int band = (frame * 16) % (kHeight - 32);
    for (int row = band; row < band + 32; ++row)
        std::fill_n(picture->luma.begin() + row * kWidth, kWidth, static_cast<std::uint8_t>(255 - level));
    std::fill(picture->cb.begin(), picture->cb.end(), std::uint8_t{128});
    std::fill(picture->cr.begin(), picture->cr.end(), std::uint8_t{128});
    return {picture, kWidth, kHeight, 0, 0};
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Rig {
    picture::WebRTCContext context;
    std::shared_ptr<picture::VideoPeersImpl> peers;

    Rig() {
        context.start();
        peers = std::make_shared<picture::VideoPeersImpl>(
            picture::VideoPeersImpl::Setup{.claims = std::make_shared<access::PageClaims>(),
                                           .context = context,
                                           .clock = core::Clock::system()});
    }
    ~Rig() {
        peers->retire();
        peers.reset();
        context.stop();
        context.join();
    }

    bool connect(testing::Receiver& receiver, const std::string& page) {
        std::promise<picture::ConnectOutcome> answered;
        auto outcome = answered.get_future();
        peers->connect(
            page, receiver.offer(), {core::Uuid::random(), page},
            [&answered](picture::ConnectOutcome result) { answered.set_value(std::move(result)); });
        auto result = outcome.get();
        if (!result)
            return false;
        receiver.takeAnswer(result.value());
        return true;
    }
};

// A new level every 200 ms, frames at 30 a second between; the time from the first frame of a
// level to the first decoded picture that shows it.
void glassToGlass() {
    Rig rig;
    testing::Receiver receiver;
    if (!rig.connect(receiver, "glass")) {
        std::printf("glass to glass: the peer could not be set up\n");
        return;
    }
    std::vector<double> delays;
    int frame = 0;
    for (int change = 0; change < 60; ++change) {
        const int level = change % 2 == 0 ? 40 : 200;
        const auto shown = Clock::now();
        bool seen = false;
        for (int step = 1; step <= 6; ++step) {
            rig.peers->takeFrame(screen(level, frame++));
            const auto due = shown + step * kFramePeriod;
            while (Clock::now() < due) {
                const auto picture = receiver.next(
                    std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()) + 1ms);
                if (seen || !picture || std::abs(picture->luma - level) >= 30)
                    continue;
                seen = true;
                if (change >= 5)  // after the connection settled
                    delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - shown).count());
            }
        }
    }
    std::printf("glass to glass, video (%zu changes): median %.1f ms, p95 %.1f ms (goal: median <= 55 ms)\n",
                delays.size(), percentile(delays, 0.5), percentile(delays, 0.95));

    picture::HardwareJPEG jpeg;
    std::vector<double> encodes;
    for (int index = 0; index < 60; ++index) {
        const auto picture = screen(index % 2 == 0 ? 40 : 200, index);
        const auto start = Clock::now();
        (void)jpeg.encode(*picture.buffer, std::nullopt, 0.7);
        encodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf(
        "the JPEG road, same picture: encode median %.1f ms, p95 %.1f ms (before its request round trip)\n",
        percentile(encodes, 0.5), percentile(encodes, 0.95));
}

void cpuPerPeer(int count) {
    Rig rig;
    std::vector<std::unique_ptr<testing::Receiver>> receivers;
    for (int index = 0; index < count; ++index) {
        receivers.push_back(std::make_unique<testing::Receiver>(false));
        if (!rig.connect(*receivers.back(), "page-" + std::to_string(index))) {
            std::printf("%d peers: a peer could not be set up\n", count);
            return;
        }
    }
    int frame = 0;
    auto due = Clock::now();
    for (; frame < 30; ++frame, due += kFramePeriod) {  // a second to settle
        rig.peers->takeFrame(screen(frame % 2 == 0 ? 60 : 180, frame));
        std::this_thread::sleep_until(due + kFramePeriod);
    }
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    for (int measured = 0; measured < 150; ++measured, ++frame, due += kFramePeriod) {
        rig.peers->takeFrame(screen(frame % 60 < 30 ? 60 : 180, frame));
        std::this_thread::sleep_until(due + kFramePeriod);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double share = (cpuSeconds() - cpuBefore) / wall * 100;
    std::printf(
        "%d peer%s at 30 fps, %dx%d: %.1f %% of a core in all, %.1f %% per peer (goal <= 30 %%, anchor 33 "
        "%%)\n",
        count, count == 1 ? "" : "s", kWidth, kHeight, share, share / count);
}

}  // namespace

int main() {
    if (!picture::WebRTCContext::elementsAvailable()) {
        std::printf("the GStreamer elements of video are not installed\n");
        return 1;
    }
    glassToGlass();
    for (const int count : {1, 4, 8})
        cpuPerPeer(count);
    return 0;
}
