// One pass of the model's names, moods and figures as the once-a-second refresh and the stage
// window run them, and one whole refresh of the model with the stage shown: 5 booted simulators,
// 20 accesses, 12 of them in use by pages. Goal: well under 1 ms a pass, so the loop costs nothing
// visible. Anchor: copying the snapshot the pass reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "model/LinkMenuItem.h"
#include "model/MenuBarUse.h"
#include "model/ModelCore.h"
#include "model/ModelSnapshot.h"
#include "platform/defaults/Defaults.h"

namespace {

using namespace lumvane;
using shell::ModelSnapshot;
using shell::Presence;
using simulators::Simulator;

// Fixture indexes its list by i % kSimulators and by i % 2, so this must stay at 2 or more. The
// goal printed by the passes goes with these three sizes, and changing one makes the times
// incomparable with earlier runs.
constexpr int kSimulators = 5;
constexpr int kAccesses = 20;
constexpr int kInUse = 12;

// A fixed moment keeps the lease ages the same in each run of OnePass. RefreshPass gives the model
// the system clock instead, so there the ages depend on when it runs.
const core::WallTime kNow{std::chrono::seconds(1'800'000'000)};

// The input shared by the three benchmarks. The snapshot holds the plain data, and shown answers
// which simulator a holder is watching, a question the snapshot's functions put through a
// callback.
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
        // Copied, not moved, because the loop below still indexes listing.
        snapshot.listedSimulators = listing;
        // Matches the first listed simulator, the lease's last-touched device below and
        // World::device. Change them together.
        snapshot.stageDeviceID = "SIM-0";
        snapshot.selectedAddress = "mac.local";
        snapshot.localIPAddress = "192.168.1.4";
        for (int i = 0; i < kAccesses; ++i) {
            access::Access access{.id = access::Uuid::random(), .name = "Person " + std::to_string(i)};
            access.isLocal = i == 0;
            // Seven accesses (1, 4, 7, 10, 13, 16, 19) name a simulator of their own and the rest
            // leave it unset, so both cases are timed. Access 7 gets SIM-2, from 7 % 5.
            if (i % 3 == 1)
                access.simulatorID = listing[static_cast<std::size_t>(i % kSimulators)].identifier;
            snapshot.accesses.push_back(access);
            // The access is already in the list, so accesses 12 to 19 remain in the snapshot
            // without a lease, a presence or a holder.
            if (i >= kInUse)
                continue;
            access::Lease lease{.browserID = "browser-" + std::to_string(i), .browser = "Safari"};
            // Ages are spread so that the leases differ: access 0 began at kNow and access 11
            // began 55 minutes earlier, with its last touch 3.3 seconds before kNow.
            lease.since = kNow - std::chrono::minutes(5 * i);
            lease.lastTouch = kNow - std::chrono::milliseconds(300 * i);
            lease.lastTouchDeviceID = "SIM-0";
            const Presence presence{access, lease};
            // The holder is made from the finished access and lease, and the same key goes into
            // shown and into one of the two video maps, so the lookups agree.
            const auto holder = shell::holderFor(access, lease);
            // Holders alternate between SIM-0 and SIM-1, whatever simulator the access itself
            // names: access 7 names SIM-2 but is shown SIM-1.
            shown[holder] = listing[static_cast<std::size_t>(i % 2)];
            // Each holder has either a reading or a link, never both. Access 10 gets the reading
            // {20, 0.2}, while access 11 gets a medium link.
            if (i % 2 == 0)
                snapshot.videoReadings[holder] = picture::VideoReading{30 - i, 0.02 * i};
            else
                snapshot.links[holder] = picture::VideoLink{picture::Quality::medium, 12};
            snapshot.presences.push_back(presence);
        }
    }

    // Returns a copy, or nullopt for a holder that shown lacks. Using find keeps the lookup from
    // adding an entry, which would change the fixture between passes.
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
        // A reference, so the pass works on the fixture itself and the copy is timed only by the
        // anchor. Each pass replaces the lineup left by the one before.
        ModelSnapshot& s = f.snapshot;
        // Built and stored first, so that the calls below run on a snapshot that already has this
        // pass's lineup.
        s.lineup = shell::StageLineup::make(s.bootedSimulators(), s.presences, chosen);
        // DoNotOptimize makes each result count as used. Without it the compiler could drop work
        // whose result nobody reads.
        benchmark::DoNotOptimize(s.stageMood(kNow));
        benchmark::DoNotOptimize(s.stageHeadline(kNow));
        benchmark::DoNotOptimize(s.stageFigures());
        benchmark::DoNotOptimize(s.stageFamily());
        benchmark::DoNotOptimize(s.stageScreenPoints());
        benchmark::DoNotOptimize(
            shell::sharingStatusLine(s.isSharingOn, static_cast<std::int64_t>(s.presences.size())));
        // Runs for all 20 accesses, so the lease lookup is also timed for the eight that have no
        // lease.
        for (const auto& access : s.accesses) {
            benchmark::DoNotOptimize(s.accessLabel(access));
            benchmark::DoNotOptimize(s.simulatorID(access));
            benchmark::DoNotOptimize(s.simulatorTitle(access, s.leaseForAccess(access.id), chosen));
            benchmark::DoNotOptimize(shell::LinkMenuItem::make(access, s.listedSimulators));
        }
    }
    // Only text beside the result: nothing compares the measured time with it. The unit is
    // microseconds, so the goal reads as 1000.
    state.SetLabel("goal <= 1 ms");
}
BENCHMARK(OnePass)->Unit(benchmark::kMicrosecond);

// The world around the model, answering at once from the fixture.
struct World final : shell::ModelExecutor,
                     shell::ModelData,
                     shell::NetworkFacts,
                     shell::ServedCertificates,
                     shell::Clipboard,
                     shell::StageFeeds,
                     shell::StageFeed,
                     shell::KeepAwake,
                     shell::LoginItem,
                     shell::AppServices,
                     access::AccessFileSink,
                     access::RegistryActivity,
                     access::RegistryNotices {
    Fixture f;
    access::AccessRegistry::View view;
    // Takes references to this object while it is still being built. The base classes are
    // constructed before the members, so the three interfaces already exist here.
    access::AccessRegistry registry_{
        {.store = *this, .activity = *this, .notices = *this, .makeSecret = {}}, {}, false};
    platform::Defaults defaults{"/nonexistent/lumvane-bench/defaults.json"};
    // A member because deviceID() returns a reference to it.
    std::string device = "SIM-0";

    // Turns the fixture into the registry's view: 20 accesses, and 12 leases keyed by access id.
    // registryView() returns this view, independently of what registry_ holds.
    World() {
        view.isSharing = true;
        view.accesses = f.snapshot.accesses;
        for (const auto& presence : f.snapshot.presences)
            view.leases[presence.access.id] = presence.lease;
    }

    // The background work and the timers are left out: only the main executor's part counts.
    void post(std::function<void()>) override {}
    // Neither function is called, so whatever the second would bring back never reaches the model.
    void inBackground(std::function<void()>, std::function<void()>) override {}
    void after(std::chrono::nanoseconds, std::function<void()>) override {}
    access::AccessRegistry& registry() override { return registry_; }
    // Returned by value, so copying the accesses and leases is part of each refresh that asks for
    // it.
    access::AccessRegistry::View registryView() const override { return view; }
    core::ActivityFile activity() const override { return {}; }
    std::optional<core::LocalizedText> loadProblem() const override { return std::nullopt; }
    void setSaveFailure(std::function<void(platform::KeychainStatus)>) override {}
    std::optional<std::string> localHostName() const override { return "mac"; }
    std::optional<std::string> preferredAddress() const override { return "192.168.1.4"; }
    std::optional<certificates::ServedCertificate> served() const override { return std::nullopt; }
    std::optional<std::string> problem() const override { return std::nullopt; }
    bool isMacAuthorityTrusted() const override { return true; }
    std::optional<int> trustMacAuthority() override { return 0; }
    std::optional<std::string> importOwn(const std::vector<std::string>&) override { return std::nullopt; }
    void removeOwn() override {}
    void setText(const std::string&) override {}
    void setStageChoice(const std::string&) override {}
    void setStageInView(bool) override {}
    // A shared_ptr that points at this object but owns nothing: it has no count and deletes
    // nothing. The World must therefore outlive every user of the feed.
    std::shared_ptr<shell::StageFeed> stageFeed() override { return {std::shared_ptr<void>(), this}; }
    std::optional<std::string> stageSimulatorID() override { return device; }
    std::optional<std::vector<Simulator>> lastListing() const override { return f.snapshot.listedSimulators; }
    std::optional<std::set<std::string>> deviceSet() const override { return std::nullopt; }
    std::optional<Simulator> chosenSimulator(const access::VideoHolder& holder) override {
        return f.chosen(holder);
    }
    std::unordered_map<access::VideoHolder, picture::VideoLink> videoLinks() override {
        return f.snapshot.links;
    }
    // Empty although the fixture has readings, so RefreshPass sees links only.
    std::unordered_map<access::VideoHolder, picture::VideoReading> videoReadings() override { return {}; }
    const std::string& deviceID() const override { return device; }
    // Needs listedSimulators to be set and not empty, which Fixture ensures. The size is the
    // listed 393 by 852 times the scale 3.0, giving 1179 by 2556.
    shell::StageFeedState state() const override {
        return {http::WebText::key("common_msg_starting"), f.snapshot.listedSimulators->front(),
                std::pair{1179, 2556}, 0, nullptr};
    }
    void setStageSink(std::function<void(const picture::FrameRef&)>) override {}
    void keepWatched(std::chrono::nanoseconds) override {}
    void begin(const std::string&) override {}
    void end() override {}
    shell::LoginItemStatus status() const override { return shell::LoginItemStatus::notRegistered; }
    std::optional<shell::LoginItemError> change(bool) override { return std::nullopt; }
    void openSettings() override {}
    // Calls back before returning, unlike inBackground, so the caller's handling of the answer
    // counts in the pass. listInstalled does the same.
    void findOpen(const Simulator&, std::function<void(std::optional<shell::OpenApp>)> found) override {
        found(std::nullopt);
    }
    void listInstalled(const Simulator&, std::function<void(std::vector<shell::OpenApp>)> listed) override {
        listed({});
    }
    bool launch(const std::string&, const std::string&) override { return false; }
    core::Result<shell::OpenApp, http::WebText> install(const std::string&, const Simulator&) override {
        return shell::OpenApp{};
    }
    core::NotificationAuthorization notificationStatus() override {
        return core::NotificationAuthorization::denied;
    }
    bool requestNotifications() override { return false; }
    void scheduleWrite(const access::AccessFile&) override {}
    void startSession(const access::Access&, const access::Lease&, bool) override {}
    void endSession(const access::Uuid&, core::SessionEnd, bool) override {}
    void notifyPaused(const access::Access&, const std::optional<access::Device>&, core::WallTime) override {}
    void recordRejection(const core::RejectionRecord&, const access::Access*,
                         const std::optional<std::string>&) override {}
    void postLockedOut(const std::string&, const std::string&, core::WallTime) override {}
    void postAccessRemoved(const std::string&, const std::string&, const std::string&,
                           core::WallTime) override {}
    void postSharingStopped(const std::vector<std::string>&, core::WallTime) override {}
};

void RefreshPass(benchmark::State& state) {
    // Declared before the model so that it is destroyed after it. The model works through
    // references to this object, and the shared_ptr below does not own it either.
    World world;
    const auto model =
        shell::ModelCore::make({world, world.defaults, world, world, world, world, world, world, world,
                                core::Clock::system(), [] { return simulators::Xcode{}; }},
                               std::shared_ptr<shell::ModelData>(std::shared_ptr<void>(), &world));
    // Set before the loop, so showing the stage is not timed but each refresh runs with it shown.
    model->setStageShown(true);
    for (auto _ : state)
        model->refresh();
    state.SetLabel("goal <= 1 ms");
}
BENCHMARK(RefreshPass)->Unit(benchmark::kMicrosecond);

// Times the copy and its destruction, since copy ends with each iteration. This snapshot never
// went through a pass, so its lineup is still the default one.
void AnchorCopyOfTheSnapshot(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        ModelSnapshot copy = f.snapshot;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(AnchorCopyOfTheSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
