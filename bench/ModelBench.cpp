// One pass of the model's names, moods and figures as the once-a-second refresh and the stage
// window run them: 5 booted simulators, 20 accesses, 12 of them in use by pages. Goal: well under
// 1 ms a pass, so the loop costs nothing visible. Anchor: copying the snapshot the pass reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "shell/LinkMenuItem.h"
#include "shell/MenuBarUse.h"
#include "shell/ModelSnapshot.h"

namespace {

using namespace lumvane;
using shell::ModelSnapshot;
using shell::Presence;
using simulators::Simulator;

constexpr int kSimulators = 5;
constexpr int kAccesses = 20;
constexpr int kInUse = 12;

const core::WallTime kNow{std::chrono::seconds(1'800'000'000)};

struct Fixture {
    ModelSnapshot snapshot;
    std::map<access::VideoHolder, Simulator> shown;

    Fixture() {
        std::vector<Simulator> listing;
        for (int i = 0; i < kSimulators; ++i) {
            listing.push_back(
                {"SIM-" + std::to_string(i), "iPhone " + std::to_string(12 + i),
                 i < 3 ? simulators::SimulatorFamily::iPhone : simulators::SimulatorFamily::iPad,
                 "iOS 18." + std::to_string(i), true, 3.0, simulators::Size{393, 852}});
        }
        snapshot.isSharingOn = true;
        snapshot.listedSimulators = listing;
        snapshot.stageDeviceID = "SIM-0";
        snapshot.selectedAddress = "mac.local";
        snapshot.localIPAddress = "192.168.1.4";
        for (int i = 0; i < kAccesses; ++i) {
            access::Access access{.id = access::Uuid::random(), .name = "Person " + std::to_string(i)};
            access.isLocal = i == 0;
            if (i % 3 == 1)
                access.simulatorID = listing[static_cast<std::size_t>(i % kSimulators)].identifier;
            snapshot.accesses.push_back(access);
            if (i >= kInUse)
                continue;
            access::Lease lease{.browserID = "browser-" + std::to_string(i), .browser = "Safari"};
            lease.since = kNow - std::chrono::minutes(5 * i);
            lease.lastTouch = kNow - std::chrono::milliseconds(300 * i);
            lease.lastTouchDeviceID = "SIM-0";
            const Presence presence{access, lease};
            const auto holder = shell::holderFor(access, lease);
            shown[holder] = listing[static_cast<std::size_t>(i % 2)];
            if (i % 2 == 0)
                snapshot.videoReadings[holder] = picture::VideoReading{30 - i, 0.02 * i};
            else
                snapshot.links[holder] = picture::VideoLink{picture::Quality::medium, 12};
            snapshot.presences.push_back(presence);
        }
    }

    std::optional<Simulator> chosen(const access::VideoHolder& holder) const {
        const auto found = shown.find(holder);
        return found == shown.end() ? std::nullopt : std::optional<Simulator>(found->second);
    }
};

void OnePass(benchmark::State& state) {
    Fixture f;
    const shell::ChosenSimulator chosen = [&f](const access::VideoHolder& holder) {
        return f.chosen(holder);
    };
    for (auto _ : state) {
        ModelSnapshot& s = f.snapshot;
        s.lineup = shell::StageLineup::make(s.bootedSimulators(), s.presences, chosen);
        benchmark::DoNotOptimize(s.stageMood(kNow));
        benchmark::DoNotOptimize(s.stageHeadline(kNow));
        benchmark::DoNotOptimize(s.stageFigures());
        benchmark::DoNotOptimize(s.stageFamily());
        benchmark::DoNotOptimize(s.stageScreenPoints());
        benchmark::DoNotOptimize(
            shell::sharingStatusLine(s.isSharingOn, static_cast<std::int64_t>(s.presences.size())));
        for (const auto& access : s.accesses) {
            benchmark::DoNotOptimize(s.accessLabel(access));
            benchmark::DoNotOptimize(s.simulatorID(access));
            benchmark::DoNotOptimize(s.simulatorTitle(access, s.leaseForAccess(access.id), chosen));
            benchmark::DoNotOptimize(shell::LinkMenuItem::make(access, s.listedSimulators));
        }
    }
    state.SetLabel("goal <= 1 ms");
}
BENCHMARK(OnePass)->Unit(benchmark::kMicrosecond);

void AnchorCopyOfTheSnapshot(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        ModelSnapshot copy = f.snapshot;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(AnchorCopyOfTheSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
