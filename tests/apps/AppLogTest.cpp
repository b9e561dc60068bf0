#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "apps/AppLog.h"
#include "picture/Viewers.h"
#include "platform/defaults/Defaults.h"
#include "simulators/ChildProcess.h"
#include "support/CapturedLog.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace lumvane::apps {
namespace {

using namespace std::chrono_literals;

constexpr char kListing[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>com.example.notes</key><dict>
  <key>ApplicationType</key><string>User</string>
  <key>CFBundleIdentifier</key><string>com.example.notes</string>
  <key>Path</key><string>/data/ABC/Notes.app</string>
  <key>CFBundleName</key><string>Notes</string>
</dict></dict></plist>)";

std::string record(const std::string& message) {
    return nlohmann::json{{"timestamp", "2026-12-14 18:27:07.123456+0100"},
                          {"messageType", "Default"},
                          {"eventMessage", message}}
               .dump() +
           "\n";
}

// An app log whose open app is Notes (chosen, installed and running) and whose log streams are
// sleeping children of this test, fed by hand; polls run on a thread of their own.
class AppLogTest : public ::testing::Test {
  protected:
    AppLogTest() {
        defaults.set("chosenApp.U", platform::DefaultsValue{std::string("com.example.notes")});
        apps = OpenApps::make(OpenApps::Services{
            .simctl = [this](const std::vector<std::string>& arguments, const std::optional<std::string>&,
                             bool, const std::map<std::string, std::string>&,
                             double) -> std::optional<simulators::ToolResult> {
                std::scoped_lock lock(mutex);
                if (arguments[0] == "listapps")
                    return simulators::ToolResult{0, listing};
                return simulators::ToolResult{0, "1\t0\tUIKitApplication:" + runningApp + "[1]\n"};
            },
            .defaults = defaults,
            .blocking = blocking,
            .clock = clock});
        log = AppLog::make(AppLog::Setup{.viewers = viewers,
                                         .apps = apps,
                                         .start =
                                             [this](const std::string& udid, const std::string& predicate,
                                                    simulators::SimulatorLogStream::Handler) {
                                                 std::scoped_lock lock(mutex);
                                                 started.push_back(udid + " " + predicate);
                                                 auto process =
                                                     simulators::ChildProcess::make(simulators::SpawnRequest{
                                                         .path = "/bin/sleep",
                                                         .arguments = {"60"},
                                                         .output = simulators::ChildStream::pipe,
                                                         .errors = simulators::ChildStream::null});
                                                 (void)process->launch();
                                                 current = process;
                                                 return core::Result<AppLog::Process, int>(process);
                                             },
                                         .clock = clock,
                                         .tasks = io.get_executor()});
        runner = std::thread([this] { io.run(); });
    }
    ~AppLogTest() override {
        log->stopFollowing();
        work.reset();
        io.stop();
        runner.join();
    }

    // Starts a poll of `holder` on connection `identity`; its answer comes through the future.
    using Answer = std::optional<AppLogBatch>;
    std::future<Answer> poll(std::int64_t after, const void* identity, bool mayWait = true,
                             access::VideoHolder holder = {}) {
        return asio::co_spawn(io,
                              log->poll(simulators::Simulator{.identifier = "U", .name = "iPhone"}, holder,
                                        identity, after, mayWait),
                              asio::use_future);
    }
    static nlohmann::json body(std::future<Answer>& answer) {
        const auto answered = answer.get();
        return answered ? nlohmann::json::parse(answered->json().dump()) : nlohmann::json();
    }
    static bool isWaiting(std::future<Answer>& answer) {
        return answer.wait_for(200ms) == std::future_status::timeout;
    }
    // Waits for the poll to be parked, then gives the process it follows.
    AppLog::Process followed() {
        for (int i = 0; i < 100 && !startedCount(); ++i)
            std::this_thread::sleep_for(20ms);
        std::scoped_lock lock(mutex);
        return current;
    }
    std::size_t startedCount() {
        std::scoped_lock lock(mutex);
        return started.size();
    }
    // Waits up to `patience` for the log to have started `count` streams, then for the task that
    // started the last one to end (it runs on the test's context).
    bool hasStarted(std::size_t count, std::chrono::milliseconds patience = 5s) {
        for (auto end = std::chrono::steady_clock::now() + patience;
             startedCount() < count && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        std::promise<void> reached;
        asio::post(io, [&reached] { reached.set_value(); });
        reached.get_future().wait();
        return startedCount() == count;
    }

    std::mutex mutex;
    std::string listing = kListing;                // Guarded by mutex.
    std::string runningApp = "com.example.notes";  // Guarded by mutex.
    testing::TempFolder folder;
    platform::Defaults defaults{folder.file("defaults.json")};
    core::BlockingPool blocking;
    testing::FakeClock clock;
    // Watched by nobody on no simulator: the check of the open app finds nothing to change.
    std::shared_ptr<picture::Viewers> viewers = std::make_shared<picture::Viewers>(
        std::make_shared<access::PageClaims>(), clock, [](core::UniqueFunction<void()>) {}, nullptr);
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<OpenApps> apps;
    std::vector<std::string> started;  // Guarded by mutex.
    AppLog::Process current;
    std::shared_ptr<AppLog> log;
    std::thread runner;
    testing::CapturedLog captured;
};

TEST_F(AppLogTest, AParkedPollIsAnsweredByTheNextEntriesOfTheOpenApp) {
    int connection = 0;
    auto answer = poll(0, &connection);
    const auto process = followed();
    ASSERT_TRUE(process);
    EXPECT_TRUE(isWaiting(answer));
    std::scoped_lock lock(mutex);
    EXPECT_EQ(started, std::vector<std::string>{"U " + AppLog::predicate("Notes.app")});
    const std::string second = record("second");
    log->receiveOutput(
        "Filtering the log data\n" + record("first") + R"({"timestamp":"t"})" + "\n" + second.substr(0, 20),
        process);
    ASSERT_FALSE(isWaiting(answer));
    const auto batch = body(answer);
    EXPECT_EQ(batch["app"], "Notes");
    ASSERT_EQ(batch["entries"].size(), 1U);
    EXPECT_EQ(batch["entries"][0]["message"], "first");
    EXPECT_EQ(batch["next"], 1);
    // The unfinished line waits for its end; output of another process is ignored.
    log->receiveOutput(second.substr(20), nullptr);
    EXPECT_TRUE(log->batchForTest(1).entries.empty());
    log->receiveOutput(second.substr(20), process);
    ASSERT_EQ(log->batchForTest(1).entries.size(), 1U);
    EXPECT_EQ(log->batchForTest(1).entries[0].message, "second");
    EXPECT_EQ(captured.count("following the log of Notes on iPhone"), 1U);
}

TEST_F(AppLogTest, APollWaitsTwentySecondsAndAClosedHolderGetsNoReply) {
    int first = 0;
    int second = 0;
    auto expiring = poll(0, &first, true, access::VideoHolder{.browserID = "a"});
    auto closed = poll(0, &second, true, access::VideoHolder{.browserID = "b"});
    ASSERT_TRUE(followed());
    EXPECT_TRUE(isWaiting(expiring));
    clock.advance(19s);
    log->answerExpiredPolls();
    EXPECT_TRUE(isWaiting(expiring));
    log->closeParkedFor([](const access::VideoHolder& holder) { return holder.browserID == "b"; });
    ASSERT_FALSE(isWaiting(closed));
    EXPECT_FALSE(closed.get().has_value());
    clock.advance(1s);
    log->answerExpiredPolls();
    ASSERT_FALSE(isWaiting(expiring));
    EXPECT_EQ(body(expiring)["entries"], nlohmann::json::array());
    // "wait=0" never parks.
    auto atOnce = poll(0, &first, false);
    EXPECT_FALSE(isWaiting(atOnce));
}

TEST_F(AppLogTest, TheStreamStopsOnceNobodyWatchedForAMinute) {
    int connection = 0;
    auto answer = poll(0, &connection, false);
    const auto process = followed();
    ASSERT_TRUE(process);
    answer.get();
    log->reviewInterest(true);  // a page watches the log
    clock.advance(60s);
    log->reviewInterest(false);
    EXPECT_TRUE(process->isRunning()) << "a minute without a watcher is not yet more than a minute";
    EXPECT_EQ(captured.count("stopped following the app log: nobody is connected"), 0U);
    clock.advance(1s);
    log->reviewInterest(false);
    log->reviewInterest(false);
    EXPECT_EQ(captured.count("stopped following the app log: nobody is connected"), 1U);
    for (int i = 0; i < 100 && process->isRunning(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(process->isRunning());
}

// While watched, the open app is looked up at most every 5 s: another app opened meanwhile is
// followed from the first check 5 s after the last one.
TEST_F(AppLogTest, WhileWatchedAnotherOpenAppIsFollowedAtTheNextCheck) {
    viewers->withState([](picture::Viewers::State& state) {
        state.simulator = simulators::Simulator{.identifier = "U", .name = "iPhone"};
    });
    log->reviewInterest(true);
    ASSERT_TRUE(hasStarted(1));
    // Jotter is chosen and runs now, as when it is opened from a page.
    {
        std::scoped_lock lock(mutex);
        listing = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>com.example.jotter</key><dict>
  <key>ApplicationType</key><string>User</string>
  <key>CFBundleIdentifier</key><string>com.example.jotter</string>
  <key>Path</key><string>/data/DEF/Jotter.app</string>
  <key>CFBundleName</key><string>Jotter</string>
</dict></dict></plist>)";
        runningApp = "com.example.jotter";
    }
    apps->rememberChosen("com.example.jotter", "U");
    clock.advance(5s);
    log->reviewInterest(true);
    ASSERT_TRUE(hasStarted(2));
    {
        std::scoped_lock lock(mutex);
        EXPECT_EQ(started.back(), "U " + AppLog::predicate("Jotter.app"));
    }
    EXPECT_EQ(captured.count("following the log of Jotter on iPhone"), 1U);

    // Back to Notes: a review 4.9 s after the last check looks at nothing; the one at 5 s does.
    {
        std::scoped_lock lock(mutex);
        listing = kListing;
        runningApp = "com.example.notes";
    }
    apps->rememberChosen("com.example.notes", "U");
    clock.advance(4900ms);
    log->reviewInterest(true);
    EXPECT_FALSE(hasStarted(3, 300ms));
    clock.advance(100ms);
    log->reviewInterest(true);
    ASSERT_TRUE(hasStarted(3));
    std::scoped_lock lock(mutex);
    EXPECT_EQ(started.back(), "U " + AppLog::predicate("Notes.app"));
}

}  // namespace
}  // namespace lumvane::apps
