// Admissions per second of signed-in requests (the lease gate every page request passes), from
// 1, 8 and 64 threads at once. Admission should never show in the page server's profile: well
// under 10 µs each, also when many connections ask together.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "access/Secrets.h"

namespace {

using namespace lumvane::access;

class NullStore final : public AccessFileSink {
  public:
    void scheduleWrite(const AccessFile&) override {}
};

class NullActivity final : public RegistryActivity {
  public:
    void startSession(const Access&, const Lease&, bool) override {}
    void endSession(const Uuid&, SessionEnd, bool) override {}
    void notifyPaused(const Access&, const std::optional<Device>&, lumvane::core::WallTime) override {}
    void recordRejection(const RejectionRecord&, const Access*, const std::optional<std::string>&) override {}
};

class NullNotices final : public RegistryNotices {
  public:
    void postLockedOut(const std::string&, const std::string&, lumvane::core::WallTime) override {}
    void postAccessRemoved(const std::string&, const std::string&, const std::string&,
                           lumvane::core::WallTime) override {}
    void postSharingStopped(const std::vector<std::string>&, lumvane::core::WallTime) override {}
};

constexpr int kAccesses = 64;
// Every access has a few more sign-ins than the one in use, as after a week of visitors.
constexpr int kSignInsPerAccess = 4;

struct Fixture {
    NullStore store;
    NullActivity activity;
    NullNotices notices;
    std::unique_ptr<AccessRegistry> registry;
    std::vector<std::string> cookies;  // one per access

    Fixture() {
        AccessFile file{.isSharing = true};
        for (int i = 0; i < kAccesses; ++i) {
            file.accesses.push_back(
                Access{.id = Uuid::random(), .name = "a" + std::to_string(i), .token = *makeSecret()});
        }
        registry =
            std::make_unique<AccessRegistry>(AccessRegistry::Services{store, activity, notices}, file, false);
        const auto now = registry->currentDate();
        for (const Access& access : file.accesses) {
            for (int n = 0; n < kSignInsPerAccess; ++n) {
                auto grant = registry->withLock([&](AccessRegistry::Locked& locked) {
                    return locked.grantSignIn(access, std::nullopt, false, now);
                });
                if (n == 0)
                    cookies.push_back(grant->identifier);
            }
        }
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void SignedInRequest(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& cookie = f.cookies[static_cast<std::size_t>(state.thread_index()) % f.cookies.size()];
    const std::string browser = "Safari (iPhone)";
    const std::string address = "192.168.1." + std::to_string(state.thread_index() % 250);
    for (auto _ : state) {
        auto result = f.registry->takeLease(cookie, browser, address, true);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SignedInRequest)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
