#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "shell/ServiceLoops.h"
#include "support/FakeClock.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

// The application's services as the loops see them: a served certificate or none, a port that
// may be taken, and page servers that can be made to fail. Main thread of the test only.
class ScriptedServices final : public LoopServices {
  public:
    struct Server {
        int number = 0;
        std::optional<std::string> failure;
    };

    simulators::Xcode findXcode() override { return {"/X/Developer", "27.2"}; }
    void loadCertificates() override {}
    void refreshCertificates() override {
        ++certificateRefreshes;
        // What the certificate service does when a refresh serves a certificate at last.
        if (servesOnNextRefresh) {
            servesOnNextRefresh = false;
            hasCertificate = true;
            changed();
        }
    }
    void sweepSessions() override { ++sweeps; }
    void refreshFeeds() override { ++feedRefreshes; }
    void postExpiryNotice() override {}
    ServerStart startServer() override {
        EXPECT_FALSE(running) << "a start while a server runs";
        ++startsAsked;
        if (!hasCertificate)
            return {ServerStart::Outcome::noCertificate, {}};
        if (portTaken)
            return {ServerStart::Outcome::failed, "Address already in use"};
        running = Server{++serversMade, std::nullopt};
        return {ServerStart::Outcome::started, {}};
    }
    void stopServer() override {
        if (running)
            stopped.push_back(running->number);
        running.reset();
    }
    std::optional<std::string> serverFailure() override { return running ? running->failure : std::nullopt; }
    void setCertificateChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }

    bool hasCertificate = true;
    bool servesOnNextRefresh = false;
    bool portTaken = false;
    std::optional<Server> running;
    std::vector<int> stopped;  // the numbers of the servers stopped, in order
    int serversMade = 0;
    int startsAsked = 0;
    int certificateRefreshes = 0;
    int feedRefreshes = 0;
    int sweeps = 0;
    std::function<void()> changed;
};

// One thread for everything: main-executor work waits in a queue, background work runs where it
// is handed over, and sleeps end when the test moves the clock past them.
class ServiceLoopsTest : public ::testing::Test {
  protected:
    class QueuedMain final : public core::MainExecutor {
      public:
        void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
        bool isCurrent() const override { return true; }
        std::deque<std::function<void()>> queue;
    };

    class ClockTimers final : public picture::Timers {
      public:
        explicit ClockTimers(lumvane::testing::FakeClock& clock) : clock_(clock) {}
        void after(core::BootTime delay, core::UniqueFunction<void()> work) override {
            waiting.emplace(clock_.sinceBoot() + delay, std::move(work));
        }
        std::multimap<core::BootTime, core::UniqueFunction<void()>> waiting;

      private:
        lumvane::testing::FakeClock& clock_;
    };

    ~ServiceLoopsTest() override {
        loops_->stop();
        if (capturing_)
            ::testing::internal::GetCapturedStdout();
    }

    void start() {
        ::testing::internal::CaptureStdout();
        capturing_ = true;
        loops_->start();
        settle();
    }
    // Runs what the main executor has, and what that posts, until nothing is left.
    void settle() {
        while (!main_->queue.empty()) {
            auto work = std::move(main_->queue.front());
            main_->queue.pop_front();
            work();
        }
    }
    // Moves the clock in steps of 100 ms, ending each sleep that is over and settling after it.
    void advance(std::chrono::milliseconds span) {
        for (auto moved = 0ms; moved < span; moved += 100ms) {
            clock_.advance(100ms);
            while (!timers_.waiting.empty() && timers_.waiting.begin()->first <= clock_.sinceBoot()) {
                auto work = std::move(timers_.waiting.begin()->second);
                timers_.waiting.erase(timers_.waiting.begin());
                work();
            }
            settle();
        }
    }
    std::vector<std::string> loggedLines() {
        capturing_ = false;
        const std::string output = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        std::size_t begin = 0;
        while (begin < output.size()) {
            const auto end = output.find('\n', begin);
            // Past the time of day.
            lines.push_back(output.substr(begin + 9, end - begin - 9));
            begin = end + 1;
        }
        return lines;
    }

    bool capturing_ = false;
    lumvane::testing::FakeClock clock_;
    std::shared_ptr<QueuedMain> main_ = std::make_shared<QueuedMain>();
    ClockTimers timers_{clock_};
    ScriptedServices services_;
    std::shared_ptr<ServiceLoops> loops_ = std::make_shared<ServiceLoops>(
        services_,
        ServiceLoops::Executors{main_, timers_, [](core::UniqueFunction<void()> work) { work(); }});
};

TEST_F(ServiceLoopsTest, WithoutACertificateNothingIsServedUntilARefreshServesOne) {
    services_.hasCertificate = false;
    start();
    advance(6s);
    EXPECT_FALSE(services_.running);
    services_.servesOnNextRefresh = true;
    advance(2s);
    ASSERT_TRUE(services_.running);
    EXPECT_EQ(services_.serversMade, 1);
    EXPECT_EQ(loggedLines(), (std::vector<std::string>{"Xcode 27.2 at /X/Developer",
                                                       "not serving: there is no certificate"}));
}

TEST_F(ServiceLoopsTest, AStartThatFailedIsNotRetriedByTheLoop) {
    services_.portTaken = true;
    start();
    advance(10s);
    EXPECT_EQ(services_.startsAsked, 1);
    EXPECT_GE(services_.certificateRefreshes, 5);
    EXPECT_EQ(loggedLines(),
              (std::vector<std::string>{"Xcode 27.2 at /X/Developer",
                                        "could not start the server: Address already in use"}));
}

TEST_F(ServiceLoopsTest, AListenerThatFailsIsReplacedWithinTwoSeconds) {
    start();
    ASSERT_TRUE(services_.running);
    advance(1s);
    services_.running->failure = "listener gone";
    advance(2s);
    ASSERT_TRUE(services_.running);
    EXPECT_EQ(services_.running->number, 2);
    EXPECT_EQ(services_.stopped, std::vector<int>{1});
    EXPECT_EQ(loggedLines(),
              (std::vector<std::string>{"Xcode 27.2 at /X/Developer",
                                        "starting the page server again after: listener gone"}));
}

TEST_F(ServiceLoopsTest, EachCertificateChangeRestartsTheServerOnce) {
    start();
    loggedLines();
    // Two changes in quick succession, from the certificate service's own thread.
    services_.changed();
    services_.changed();
    settle();
    EXPECT_EQ(services_.stopped, (std::vector<int>{1, 2}));
    ASSERT_TRUE(services_.running);
    EXPECT_EQ(services_.running->number, 3);
}

TEST_F(ServiceLoopsTest, TheLoopsPauseFromTheEndOfOnePassAndStopWithTheApplication) {
    start();
    loggedLines();
    // The first passes run at once; then one server pass every 2 s and one sweep every second.
    EXPECT_EQ(services_.feedRefreshes, 1);
    EXPECT_EQ(services_.sweeps, 1);
    advance(4s);
    EXPECT_EQ(services_.feedRefreshes, 3);
    EXPECT_EQ(services_.sweeps, 5);
    loops_->stop();
    advance(4s);
    EXPECT_EQ(services_.feedRefreshes, 3);
    EXPECT_EQ(services_.sweeps, 5);
    // A certificate change after the stop restarts nothing.
    services_.changed();
    settle();
    EXPECT_EQ(services_.serversMade, 1);
}

}  // namespace
}  // namespace lumvane::shell
