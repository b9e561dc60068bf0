#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/RegistryFakes.h"
#include "pageapi/PageGate.h"
#include "pageapi/routes/PageContext.h"
#include "platform/defaults/Defaults.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/TempFolder.h"

namespace lumvane::pageroutes::testing {

using access::AccessType;
using picture::Viewers;

// A feed input whose lock the test sets.
class LockableInput final : public feeds::SimulatorInput {
  public:
    bool locked() const override { return isLocked; }
    void stop() override {}
    void finish(core::UniqueFunction<void()> done) override { done(); }
    std::atomic<bool> isLocked{false};
};

// A registry with four accesses (Ana and Bea may control, Bea for two hours, Vera only watches,
// the machine's own access), the owner's settings, and a feeds registry whose feed "SIM" the pages look at.
class PageFixture : public access::testing::RegistryTest {
  protected:
    void SetUp() override {
        ana = access("Ana", [](access::Access& a) { a.accessType = AccessType::control; });
        bea = access("Bea", [this](access::Access& a) {
            a.accessType = AccessType::control;
            a.expiresAt = now() + std::chrono::hours(2);
        });
        vera = access("Vera");
        mine = access("This machine", [](access::Access& a) {
            a.accessType = AccessType::control;
            a.isLocal = true;
        });
        start(access::AccessFile{.isSharing = true, .accesses = {ana, bea, vera, mine}});
        auto services = rig.baseServices();
        services.makeMembers = [this](const feeds::FeedMemberContext&) {
            return feeds::FeedMembers{.input = input};
        };
        feeds = std::make_shared<feeds::SimulatorFeeds>(std::move(services));
        feed = feeds->feed("SIM");
    }

    // The context over the fixture's registry and settings, with no stage, recording or app.
    PageContext context() { return PageContext{.registry = *registry, .defaults = defaults}; }

    // A request of `access` from a browser that holds its lease (on loopback for the machine's own).
    server::PageRequest leased(const access::Access& access) {
        const std::string address = access.isLocal ? "127.0.0.1" : kAddress;
        const auto admitted = lease(signIn(access, address), address);
        EXPECT_TRUE(admitted.ok());
        return requestOf(*admitted);
    }
    // A request of `access` whose browser holds no lease.
    static server::PageRequest unleased(const access::Access& access) {
        return requestOf(access::Admitted{.access = access, .browserID = "no-lease"});
    }
    static server::PageRequest requestOf(const access::Admitted& admitted) {
        auto admission = std::make_shared<pageapi::GateAdmission>();
        admission->admitted = admitted;
        admission->holder = {admitted.access.id, admitted.browserID};
        return server::PageRequest{.admission = admission};
    }
    static const access::VideoHolder& holderOf(const server::PageRequest& request) {
        return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
    }

    template <typename Work>
    void withViewers(Work work) {
        feed->viewers().withState(work);
    }

    // Runs a task to its end on a context of its own.
    template <typename Value>
    static Value run(asio::awaitable<Value> task) {
        asio::io_context io;
        auto result = asio::co_spawn(io, std::move(task), asio::use_future);
        io.run();
        return result.get();
    }

    static std::vector<std::string> keysOf(const nlohmann::ordered_json& json) {
        std::vector<std::string> keys;
        for (const auto& item : json.items())
            keys.push_back(item.key());
        return keys;
    }

    static simulators::Simulator shown(double pointScale = 3.0) {
        auto made = feeds::testing::simulator("SIM", true, "iPhone 17");
        made.pointScale = pointScale;
        return made;
    }

    access::Access ana, bea, vera, mine;
    lumvane::testing::TempFolder folder;
    platform::Defaults defaults{folder.file("defaults.json")};
    std::shared_ptr<LockableInput> input = std::make_shared<LockableInput>();
    feeds::testing::FeedsRig rig;
    std::shared_ptr<feeds::SimulatorFeeds> feeds;
    feeds::FeedPointer feed;
};

}  // namespace lumvane::pageroutes::testing
