/*
 * Gives the feed tests a registry they can drive step by step: a clock moved by hand, scripted
 * listings and a record of reported shut-downs. A test sets the answers, asks for a refresh and
 * waits; the pass calls the lister, which counts the call and picks its answer. Listings run on
 * the pool while the test thread changes the script, so both sides share one mutex. Time that ages
 * a listing comes from the fixture's clock, while waits for a pass use real time.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "exec/AsyncLatch.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "exec/MainExecutor.h"
#include "simulators/feeds/SimulatorFeeds.h"
#include "support/CapturedLog.h"
#include "support/TempFolder.h"

namespace lumvane::feeds::testing {

using namespace std::chrono_literals;

// A clock whose wall date and continuous time move apart, as when the owner sets the date back.
class SplitClock final : public core::Clock {
  public:
    core::WallTime now() const override { return core::WallTime(core::WallTime::duration(wall_.load())); }
    core::BootTime sinceBoot() const override { return core::BootTime(boot_.load()); }
    // `boot_` takes the raw nanosecond count, while `wall_` is first converted to its own tick. A
    // step of 11s adds 11'000'000'000 to `boot_`.
    void advance(std::chrono::nanoseconds step) {
        boot_ += step.count();
        wall_ += std::chrono::duration_cast<core::WallTime::duration>(step).count();
    }
    // Leaves `boot_` alone: after 24h back and an advance of 11s, the date is 23:59:49 behind
    // while the continuous time is 11s ahead.
    void setWallBack(std::chrono::hours back) {
        wall_ -= std::chrono::duration_cast<core::WallTime::duration>(back).count();
    }

  private:
    std::atomic<core::WallTime::rep> wall_{
        std::chrono::duration_cast<core::WallTime::duration>(std::chrono::seconds(1'800'000'000)).count()};
    std::atomic<core::BootTime::rep> boot_{1'000'000'000};
};

using lumvane::testing::CapturedLog;

inline simulators::Simulator simulator(const std::string& id, bool isBooted, const std::string& name = "") {
    simulators::Simulator made;
    made.identifier = id;
    made.name = name.empty() ? "iPhone " + id : name;
    made.system = "iOS 27.0";
    made.isBooted = isBooted;
    return made;
}

// `access` becomes the last byte of the access's UUID, so holders made with the same number share
// an access and differ only by browser.
inline access::VideoHolder holder(const std::string& browser, std::uint8_t access = 1) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = access;
    return access::VideoHolder{access::Uuid{bytes}, browser};
}

// A registry on a main thread of its own and a one-thread cooperative pool, listing what the test
// gives it. Each listing takes the next answer of `answers` (the last one repeats); while `hold`
// is set, a listing waits until the test opens the latch.
struct FeedsRig {
    using Listed = simulators::SimulatorCatalog::Listed;

    FeedsRig() { make(); }
    // The order matters: a listing parked on the latch would keep its pass running until the
    // wait's deadline. The pool is joined here because the lister uses `answers`, `hold` and the
    // mutex, which are declared after the pool and so destroyed before it.
    ~FeedsRig() {
        if (hold)
            hold->open();
        waitForPasses();
        feeds.reset();
        pool.stop();
        pool.join();
    }

    // Replaces the registry but keeps `listings` and `answers`, so a second call does not restart
    // the script.
    void make(std::optional<std::string> stageChoice = std::nullopt) {
        SimulatorFeeds::Services services = baseServices();
        services.lister = [this]() -> asio::awaitable<std::optional<Listed>> {
            const std::size_t call = listings++;
            // Only the first listing can wait. The lock is taken after it, so the test can still
            // change `answers` meanwhile.
            if (hold && call == 0)
                co_await hold->wait();
            std::scoped_lock lock(answersMutex);
            // With two answers, calls 0, 1 and 5 take indexes 0, 1 and 1; without answers the
            // listing gives nullopt.
            co_return answers.empty() ? std::nullopt
                                      : std::optional<Listed>(answers[std::min(call, answers.size() - 1)]);
        };
        services.noteShutDown = [this](const simulators::Simulator& off,
                                       const SimulatorFeeds::Holders& watchers) {
            std::scoped_lock lock(answersMutex);
            wentOff.emplace_back(off, watchers);
        };
        services.stageChoice = std::move(stageChoice);
        feeds = std::make_shared<SimulatorFeeds>(std::move(services));
    }

    // The registry's services without a lister or callbacks.
    SimulatorFeeds::Services baseServices() {
        return SimulatorFeeds::Services{.clock = clock,
                                        .main = main,
                                        .tasks = pool.context().get_executor(),
                                        .blocking = blocking,
                                        .timers = std::make_shared<picture::AsioTimers>(pool.context())};
    }

    void list(std::vector<simulators::Simulator> simulators) {
        std::scoped_lock lock(answersMutex);
        answers = {Listed(std::move(simulators))};
    }
    // Puts `simulators` in the listing cache at once.
    void cache(std::vector<simulators::Simulator> simulators) {
        feeds->cachedSimulators().set(std::move(simulators));
    }

    // Runs `work` on the main thread and waits for it.
    template <typename Work>
    auto onMain(Work work) {
        // The future brings back the result of `work`, or the exception it threw, to the calling
        // thread.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        main->post([&task] { task(); });
        return result.get();
    }

    // Waits until no refresh pass runs or is wanted.
    void waitForPasses() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (feeds && onMain([this] { return feeds->isRefreshingForTest(); })) {
            // A failed assertion only leaves this function; the caller goes on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the refresh passes did not end";
            std::this_thread::sleep_for(1ms);
        }
    }
    void refreshAndWait() {
        feeds->refresh();
        waitForPasses();
    }

    std::vector<std::string> feedIDs() {
        std::vector<std::string> ids;
        for (const auto& feed : feeds->allFeeds())
            ids.push_back(feed->deviceID());
        // Sorted so that tests can compare whole lists; the feed without a simulator, "", comes
        // first.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    SplitClock clock;
    std::shared_ptr<core::ThreadMainExecutor> main = std::make_shared<core::ThreadMainExecutor>();
    core::CooperativePool pool{1};
    core::BlockingPool blocking;
    std::shared_ptr<SimulatorFeeds> feeds;
    std::atomic<std::size_t> listings{0};
    // To be set before the first refresh, as later listings do not wait on it.
    std::unique_ptr<core::AsyncLatch> hold;
    // Guards `answers` and `wentOff`.
    std::mutex answersMutex;
    std::vector<Listed> answers;
    std::vector<std::pair<simulators::Simulator, SimulatorFeeds::Holders>> wentOff;
};

class FeedsTest : public ::testing::Test, public FeedsRig {};

}  // namespace lumvane::feeds::testing
