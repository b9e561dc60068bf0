// The recording registry on a clock the test moves, with recorders that answer signals as told.
#include <gtest/gtest.h>
#include <signal.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/Recording.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace lumvane::apps {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sleeps that end when the test moves the clock past them. Thread-safe.
class ManualTimers {
  public:
    explicit ManualTimers(testing::FakeClock& clock) : clock_(clock) {}

    // Opens `latch` once the clock is `limit` further on.
    void openAfter(Recording::Duration limit, std::shared_ptr<core::AsyncLatch> latch) {
        std::scoped_lock lock(mutex_);
        pending_.emplace_back(clock_.sinceBoot() + limit, std::move(latch));
    }
    asio::awaitable<void> sleep(Recording::Duration limit) {
        auto latch = std::make_shared<core::AsyncLatch>();
        openAfter(limit, latch);
        // Only the timers keep the latch, so that dropping them drops this wait too.
        core::AsyncLatch& held = *latch;
        latch.reset();
        co_await held.wait();
    }
    // Drops every sleep, and with it the coroutines that wait on one.
    void clear() {
        std::vector<std::pair<core::BootTime, std::shared_ptr<core::AsyncLatch>>> dropped;
        {
            std::scoped_lock lock(mutex_);
            dropped.swap(pending_);
        }
    }
    void advance(std::chrono::nanoseconds step) {
        clock_.advance(step);
        std::vector<std::shared_ptr<core::AsyncLatch>> due;
        {
            std::scoped_lock lock(mutex_);
            std::erase_if(pending_, [&](const auto& entry) {
                if (entry.first > clock_.sinceBoot())
                    return false;
                due.push_back(entry.second);
                return true;
            });
        }
        for (const auto& latch : due)
            latch->open();
    }

  private:
    testing::FakeClock& clock_;
    std::mutex mutex_;
    std::vector<std::pair<core::BootTime, std::shared_ptr<core::AsyncLatch>>> pending_;  // Guarded by mutex_.
};

// A recorder that writes its movie when interrupted, unless it ignores SIGINT and SIGTERM.
class FakeRecorder final : public Recording::Recorder {
  public:
    FakeRecorder(std::string movie, ManualTimers& timers, bool ignoresStops, std::size_t movieBytes)
        : movie_(std::move(movie)), timers_(timers), ignoresStops_(ignoresStops), movieBytes_(movieBytes) {}

    bool isRunning() const override {
        std::scoped_lock lock(mutex_);
        return !status_;
    }
    std::optional<int> terminationStatus() const override {
        std::scoped_lock lock(mutex_);
        return status_;
    }
    void interrupt() override { signalled(SIGINT); }
    void terminate() override { signalled(SIGTERM); }
    void kill() override { signalled(SIGKILL); }
    asio::awaitable<bool> endedWithin(Recording::Duration limit) override {
        auto latch = std::make_shared<core::AsyncLatch>();
        {
            std::scoped_lock lock(mutex_);
            if (status_)
                co_return true;
            endings_.push_back(latch);  // the timers keep it
        }
        timers_.openAfter(limit, latch);
        core::AsyncLatch& held = *latch;
        latch.reset();
        co_await held.wait();
        co_return !isRunning();
    }
    std::vector<int> signals() const {
        std::scoped_lock lock(mutex_);
        return signals_;
    }

  private:
    void signalled(int signal) {
        std::vector<std::weak_ptr<core::AsyncLatch>> endings;
        {
            std::scoped_lock lock(mutex_);
            signals_.push_back(signal);
            if (status_ || (ignoresStops_ && signal != SIGKILL))
                return;
            if (signal == SIGKILL) {
                status_ = SIGKILL;
            } else {
                std::ofstream(movie_, std::ios::binary) << std::string(movieBytes_, 'm');
                status_ = 0;
            }
            endings.swap(endings_);
        }
        for (const auto& ending : endings) {
            if (const auto latch = ending.lock())
                latch->open();
        }
    }

    const std::string movie_;
    ManualTimers& timers_;
    const bool ignoresStops_;
    const std::size_t movieBytes_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::optional<int> status_;
    std::vector<int> signals_;
    std::vector<std::weak_ptr<core::AsyncLatch>> endings_;
};

const access::VideoHolder kAna{core::Uuid::random(), "ana-browser"};
const access::VideoHolder kBen{core::Uuid::random(), "ben-browser"};

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
        thread_ = std::thread([this] { io_.run(); });
        recordings_ = Recording::make(Recording::Services{
            .launch =
                [this](const std::vector<std::string>& arguments, const std::string& logPath) {
                    std::function<void()> before;
                    {
                        std::scoped_lock lock(mutex_);
                        before = std::exchange(beforeNextLaunch_, nullptr);
                    }
                    if (before)
                        before();
                    fs::create_directories(fs::path(logPath).parent_path());
                    std::ofstream(logPath) << (nextStartsLate_ ? "" : "Recording started\n");
                    std::scoped_lock lock(mutex_);
                    launched_.push_back(arguments);
                    recorder_ = std::make_shared<FakeRecorder>(arguments.back(), timers_, nextIgnoresStops_,
                                                               nextMovieBytes_);
                    recorders_.push_back(recorder_);
                    return recorder_;
                },
            .screen = [](const std::string&) { return simulators::SimulatorScreen{}; },
            .simulatorOf =
                [this](access::VideoHolder) -> asio::awaitable<std::optional<simulators::Simulator>> {
                std::string udid;
                {
                    std::scoped_lock lock(mutex_);
                    udid = nextSimulator_;
                }
                co_return simulators::Simulator{.identifier = udid, .name = "iPhone 16", .isBooted = true};
            },
            .sleep = [this](Recording::Duration limit) { return timers_.sleep(limit); },
            .clock = clock_,
            .blocking = blocking_,
            .tasks = io_.get_executor(),
        });
    }
    void TearDown() override {
        // Stops still under way run to their end, so that no task is left waiting on a recording
        // that it holds itself.
        for (int i = 0; i < 30; ++i) {
            timers_.advance(30s);
            std::this_thread::sleep_for(2ms);
        }
        // The registry's tasks end before the context they run on goes, as at quit: a blocking
        // step still running would resume into it.
        EXPECT_TRUE(recordings_->shutDown(10s));
        work_.reset();
        io_.stop();
        thread_.join();
        // The waits still parked go while the context they belong to is there.
        timers_.clear();
        ::unsetenv("TMPDIR");
    }

    int statusOf(asio::awaitable<server::Answer> task) {
        auto answer = asio::co_spawn(io_, std::move(task), asio::use_future);
        if (answer.wait_for(10s) != std::future_status::ready)
            return -1;
        const auto replied = answer.get();
        const auto& head =
            std::visit([](const auto& reply) -> const core::Bytes& { return reply.head; }, replied);
        return std::stoi(std::string(head.begin() + 9, head.begin() + 12));
    }
    int start(const access::VideoHolder& holder, const std::string& name = "Ana") {
        return statusOf(recordings_->startFor(holder, name, terms_));
    }
    int stop(const access::VideoHolder& holder) { return statusOf(recordings_->stopFor(holder, terms_)); }
    int download(const access::VideoHolder& holder) {
        return statusOf(recordings_->downloadFor(holder, terms_));
    }
    std::optional<Recording::State> state(const access::VideoHolder& holder) {
        return recordings_->makeState(holder, "UDID-1");
    }
    // Moves the clock in steps until `done` holds; false when it does not within an hour.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds step = 1s) {
        for (int i = 0; i < 3600; ++i) {
            if (done())
                return true;
            timers_.advance(step);
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    std::shared_ptr<FakeRecorder> recorder() {
        std::scoped_lock lock(mutex_);
        return recorder_;
    }
    std::size_t launchCount() {
        std::scoped_lock lock(mutex_);
        return launched_.size();
    }
    std::vector<std::string> launchedArguments() {
        std::scoped_lock lock(mutex_);
        return launched_.empty() ? std::vector<std::string>{} : launched_.back();
    }
    std::shared_ptr<FakeRecorder> recorderAt(std::size_t index) {
        std::scoped_lock lock(mutex_);
        return index < recorders_.size() ? recorders_[index] : nullptr;
    }
    void onSimulator(std::string udid) {
        std::scoped_lock lock(mutex_);
        nextSimulator_ = std::move(udid);
    }
    // Starts a recording for `holder` whose answer the test awaits later.
    std::future<server::Answer> startInBackground(const access::VideoHolder& holder) {
        return asio::co_spawn(io_, recordings_->startFor(holder, "Ana", terms_), asio::use_future);
    }
    static int statusOf(const server::Answer& answer) {
        const auto& reply = std::get<http::Reply>(answer);
        return std::stoi(std::string(reply.head.begin() + 9, reply.head.begin() + 12));
    }

    testing::TempFolder folder_;
    testing::FakeClock clock_;
    ManualTimers timers_{clock_};
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    // After the context: the pool's destructor runs what is still queued, which posts its results
    // into the context, so the pool must go first.
    core::BlockingPool blocking_;
    std::thread thread_;
    std::shared_ptr<Recording> recordings_;
    server::ReplyTerms terms_{core::Language::english, "default-src 'none'"};
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<std::vector<std::string>> launched_;
    std::shared_ptr<FakeRecorder> recorder_;
    std::vector<std::shared_ptr<FakeRecorder>> recorders_;
    std::string nextSimulator_ = "UDID-1";
    std::function<void()> beforeNextLaunch_;
    bool nextIgnoresStops_ = false;
    bool nextStartsLate_ = false;  // the log says nothing until the test writes it
    std::size_t nextMovieBytes_ = 2048;
};

TEST_F(RecordingTest, OneRecordingPerSimulatorStoppedOnlyByWhoeverStartedIt) {
    ASSERT_EQ(start(kAna), 200);
    EXPECT_EQ(launchCount(), 1U);
    EXPECT_EQ(start(kBen), 409);
    EXPECT_EQ(start(kAna), 409);
    EXPECT_EQ(launchCount(), 1U) << "a refused start runs no recorder";
    EXPECT_EQ(stop(kBen), 409);
    EXPECT_TRUE(recorder()->isRunning()) << "the recording goes on";
    timers_.advance(3s);
    EXPECT_EQ(state(kBen), (Recording::State{.seconds = 3, .holder = "Ana", .isMine = false}));
    EXPECT_EQ(stop(kAna), 200);
    const auto saved = state(kAna);
    ASSERT_TRUE(saved && saved->readyID);
    EXPECT_EQ(*saved, (Recording::State{.isMine = false, .readyID = saved->readyID}));
    EXPECT_EQ(download(kAna), 200);
    EXPECT_EQ(download(kAna), 200) << "a download keeps the movie";
    EXPECT_EQ(download(kBen), 404);
    EXPECT_EQ(state(kBen), std::nullopt);
}

TEST_F(RecordingTest, TheMovieAndItsFolderAreOnlyThisUsersWhileRecordingAndAfter) {
    const auto modeOf = [](const fs::path& path) {
        return fs::symlink_status(path).permissions() & fs::perms::all;
    };
    ASSERT_EQ(start(kAna), 200);
    const std::vector<fs::path> folders(fs::directory_iterator(folder_.path()), fs::directory_iterator());
    ASSERT_EQ(folders.size(), 1U);
    EXPECT_EQ(modeOf(folders[0]), fs::perms::owner_all);
    const auto arguments = launchedArguments();
    ASSERT_FALSE(arguments.empty());
    const fs::path movie = arguments.back();
    EXPECT_EQ(movie.parent_path(), folders[0]);
    EXPECT_EQ(modeOf(movie), fs::perms::owner_read | fs::perms::owner_write)
        << "made before the recorder runs";
    ASSERT_EQ(stop(kAna), 200);
    std::size_t movies = 0;
    for (const auto& entry : fs::directory_iterator(folders[0])) {
        if (entry.path().extension() != ".mov")
            continue;
        ++movies;
        EXPECT_EQ(modeOf(entry.path()), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
    }
    EXPECT_EQ(movies, 1U);
}

// A movie may be hundreds of MB: it is streamed in pieces far smaller than itself, with its length
// given so that the connection goes on after it.
TEST_F(RecordingTest, AMovieIsStreamedInSmallPiecesAndArrivesWhole) {
    nextMovieBytes_ = 9 * 1'048'576 + 17;
    ASSERT_EQ(start(kAna), 200);
    ASSERT_EQ(stop(kAna), 200);
    auto answer = asio::co_spawn(io_, recordings_->downloadFor(kAna, terms_), asio::use_future).get();
    auto* stream = std::get_if<server::ReplyStream>(&answer);
    ASSERT_TRUE(stream);
    const std::string head(stream->head.begin(), stream->head.end());
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(nextMovieBytes_) + "\r\n"), std::string::npos)
        << head;
    EXPECT_EQ(stream->length, nextMovieBytes_);
    asio::co_spawn(io_, stream->producer(), asio::detached);
    std::string body;
    std::size_t largest = 0;
    for (;;) {
        auto chunk = asio::co_spawn(io_, stream->source->next(), asio::use_future).get();
        if (!chunk)
            break;
        largest = std::max(largest, chunk->size());
        body.append(chunk->begin(), chunk->end());
    }
    EXPECT_FALSE(stream->source->fellBehind()) << "the reading waits for the writer";
    EXPECT_EQ(body, std::string(nextMovieBytes_, 'm'));
    EXPECT_LE(largest, 1'048'576U);
}

TEST_F(RecordingTest, ARecordingStopsItselfAfter600SecondsAndItsMovieIsKept600Seconds) {
    ASSERT_EQ(start(kAna), 200);
    timers_.advance(599s);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(recorder()->isRunning());
    ASSERT_TRUE(advanceUntil([&] { return state(kAna) && !state(kAna)->seconds; }));
    EXPECT_EQ(recorder()->signals(), std::vector<int>{SIGINT});
    EXPECT_EQ(stop(kAna), 200) << "already stopped and saved by the limit";
    EXPECT_EQ(download(kAna), 200);
    timers_.advance(599s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(download(kAna), 200);
    ASSERT_TRUE(advanceUntil([&] { return !state(kAna); }));
    EXPECT_EQ(download(kAna), 404);
    // The folder goes on the blocking pool once the movie is no longer offered.
    EXPECT_TRUE(advanceUntil([&] { return fs::is_empty(folder_.path()); }, 0s))
        << "the movie's folder is gone";
}

TEST_F(RecordingTest, AMovieThatWasNotSavedFailsTheStopEvenWithAnOlderMovieKept) {
    ASSERT_EQ(start(kAna), 200);
    ASSERT_EQ(stop(kAna), 200);
    const auto older = state(kAna)->readyID;
    nextMovieBytes_ = 0;
    ASSERT_EQ(start(kAna), 200);
    EXPECT_EQ(stop(kAna), 500);
    EXPECT_EQ(state(kAna)->readyID, older);
}

TEST_F(RecordingTest, ARecorderDeafToInterruptAndTerminateIsKilledAfterTheLastWait) {
    nextIgnoresStops_ = true;
    ASSERT_EQ(start(kAna), 200);
    auto stopped = asio::co_spawn(io_, recordings_->stopFor(kAna, terms_), asio::use_future);
    ASSERT_TRUE(advanceUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(recorder()->signals(), (std::vector<int>{SIGINT, SIGTERM, SIGKILL}));
    EXPECT_FALSE(recorder()->isRunning());
    const auto reply = std::get<http::Reply>(stopped.get());
    EXPECT_EQ(std::string(reply.head.begin(), reply.head.begin() + 12), "HTTP/1.1 500");
    EXPECT_EQ(state(kAna), std::nullopt);
}

TEST_F(RecordingTest, AnEndedSessionStopsItsRecordingsAndQuitInterruptsWithoutSaving) {
    ASSERT_EQ(start(kAna), 200);
    EXPECT_EQ(recordings_->activeRecordingHolders(), std::set<access::VideoHolder>{kAna});
    recordings_->stopRecordingsHeldBy(kBen);
    EXPECT_TRUE(recorder()->isRunning());
    recordings_->stopRecordingsHeldBy(kAna);
    ASSERT_TRUE(advanceUntil([&] { return state(kAna) && state(kAna)->readyID; }));
    EXPECT_TRUE(recordings_->activeRecordingHolders().empty());

    nextIgnoresStops_ = true;
    ASSERT_EQ(start(kBen, "Ben"), 200);
    recordings_->interruptAll();
    // Past every wait of a normal stop: nothing follows the interrupt.
    for (int second = 0; second < 3 * 20 + 1; ++second)
        timers_.advance(1s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder()->signals(), std::vector<int>{SIGINT}) << "nothing more, and nothing waits";
    EXPECT_EQ(recordings_->activeRecordingHolders(), std::set<access::VideoHolder>{kBen});
    EXPECT_EQ(state(kBen)->holder, "Ben");
    // Deaf to the interrupt, it is killed at the end of the registry, which nothing outlives.
    recordings_->shutDown(std::chrono::seconds(1));
    EXPECT_FALSE(recorder()->isRunning());
    EXPECT_EQ(recorder()->signals().back(), SIGKILL);
    EXPECT_TRUE(recordings_->activeRecordingHolders().empty());
}

// At quit the registry's own tasks (a recording's 600 s limit, a saved movie's later removal) end
// when it is shut down, without the clock moving: the running recording is interrupted and its
// movie saved as at quit, that movie starts no removal that would hold the end up, and no recorder
// starts afterwards.
TEST_F(RecordingTest, ShuttingDownSavesTheRunningRecordingAndEndsTheTasksAtOnce) {
    ASSERT_EQ(start(kAna), 200);
    ASSERT_EQ(stop(kAna), 200);
    const auto older = state(kAna)->readyID;
    ASSERT_EQ(start(kAna), 200);
    EXPECT_TRUE(recordings_->shutDown(std::chrono::seconds(5)));
    EXPECT_EQ(recorder()->signals(), std::vector<int>{SIGINT});
    const auto saved = state(kAna);
    ASSERT_TRUE(saved && saved->readyID);
    EXPECT_NE(saved->readyID, older);
    EXPECT_EQ(download(kAna), 200);
    EXPECT_TRUE(recordings_->shutDown(std::chrono::seconds(0))) << "nothing is left to end";
    onSimulator("UDID-2");
    EXPECT_EQ(start(kBen, "Ben"), 500);
    EXPECT_EQ(launchCount(), 2U) << "no recorder starts after the end";
}

// A quit that lands while a recorder starts, before its recording is in the registry: the recorder
// is interrupted as it enters, its movie saved as the other interrupted ones, and a start after the
// quit began starts no recorder.
TEST_F(RecordingTest, AQuitWhileARecorderStartsInterruptsItAsItEnters) {
    {
        std::scoped_lock lock(mutex_);
        beforeNextLaunch_ = [this] { recordings_->interruptAll(); };
    }
    ASSERT_EQ(start(kAna), 200);
    ASSERT_TRUE(advanceUntil([&] { return state(kAna) && state(kAna)->readyID; }, 0s));
    EXPECT_EQ(recorder()->signals(), std::vector<int>{SIGINT});
    EXPECT_TRUE(recordings_->activeRecordingHolders().empty());
    onSimulator("UDID-2");
    EXPECT_EQ(start(kBen, "Ben"), 500);
    EXPECT_EQ(launchCount(), 1U) << "no recorder starts once the quit began";
}

// A server restart cancels the route tasks: a start cancelled while its recorder starts still
// ends as a start does (registered, with its 600 s limit), and a cancelled stop still ends the
// recorder and removes its folder.
TEST_F(RecordingTest, RouteTasksCancelledDuringAStartOrAStopLeaveNothingHalfDone) {
    nextStartsLate_ = true;
    asio::cancellation_signal startCancel;
    auto started = asio::co_spawn(io_, recordings_->startFor(kAna, "Ana", terms_),
                                  asio::bind_cancellation_slot(startCancel.slot(), asio::use_future));
    ASSERT_TRUE(advanceUntil([&] { return launchCount() == 1; }, 0s));
    asio::post(io_, [&] { startCancel.emit(asio::cancellation_type::terminal); });
    EXPECT_THROW(started.get(), std::system_error);
    const fs::path movie = launched_.back().back();
    std::ofstream(movie.parent_path() / "simctl.txt") << "Recording started\n";
    ASSERT_TRUE(advanceUntil([&] { return !recordings_->activeRecordingHolders().empty(); }, 0s));
    ASSERT_TRUE(advanceUntil([&] { return state(kAna) && state(kAna)->readyID; }));
    EXPECT_EQ(recorder()->signals(), std::vector<int>{SIGINT}) << "stopped by its limit";

    nextStartsLate_ = false;
    nextIgnoresStops_ = true;
    ASSERT_EQ(start(kAna), 200);
    const auto deaf = recorder();
    asio::cancellation_signal stopCancel;
    auto stopped = asio::co_spawn(io_, recordings_->stopFor(kAna, terms_),
                                  asio::bind_cancellation_slot(stopCancel.slot(), asio::use_future));
    ASSERT_TRUE(advanceUntil([&] { return !deaf->signals().empty(); }, 0s));
    asio::post(io_, [&] { stopCancel.emit(asio::cancellation_type::terminal); });
    EXPECT_THROW(stopped.get(), std::system_error);
    ASSERT_TRUE(advanceUntil([&] { return !deaf->isRunning(); }));
    EXPECT_EQ(deaf->signals(), (std::vector<int>{SIGINT, SIGTERM, SIGKILL}));
    const fs::path deafFolder = fs::path(launched_.back().back()).parent_path();
    ASSERT_TRUE(advanceUntil([&] { return !fs::exists(deafFolder); }, 0s));
    EXPECT_TRUE(recordings_->activeRecordingHolders().empty());
    EXPECT_EQ(start(kAna), 200) << "the simulator is free again";
}

// The end of a session stops its recordings one after another: a recording whose start failed
// meanwhile must not hold up the stops after it.
TEST_F(RecordingTest, ASessionEndStopGoesOnPastARecordingWhoseStartFailed) {
    nextIgnoresStops_ = true;
    onSimulator("UDID-1");
    ASSERT_EQ(start(kAna), 200);
    nextIgnoresStops_ = false;
    nextStartsLate_ = true;
    onSimulator("UDID-2");
    auto failing = startInBackground(kAna);
    ASSERT_TRUE(advanceUntil([&] { return launchCount() == 2; }, 0s));
    nextStartsLate_ = false;
    onSimulator("UDID-3");
    ASSERT_EQ(start(kAna), 200);
    // Deaf A takes 60 s to stop; B fails after 8 s, while A still stops; then C.
    recordings_->stopRecordingsHeldBy(kAna);
    ASSERT_TRUE(advanceUntil([&] { return failing.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(statusOf(failing.get()), 500);
    const auto third = recorderAt(2);
    ASSERT_TRUE(third);
    ASSERT_TRUE(advanceUntil([&] { return !third->isRunning(); }));
    EXPECT_EQ(third->signals(), std::vector<int>{SIGINT});
    EXPECT_EQ(recorderAt(0)->signals(), (std::vector<int>{SIGINT, SIGTERM, SIGKILL}));
    EXPECT_TRUE(recordings_->activeRecordingHolders().empty());
}

// Two starts for one simulator at once: the one that comes second to the registry ends its
// recorder as a stop does and removes its folder only once that recorder has ended.
TEST_F(RecordingTest, ARecorderThatLostTheStartRaceEndsAsAStopEndsOne) {
    std::promise<void> secondLaunched;
    auto secondDone = secondLaunched.get_future().share();
    {
        std::scoped_lock lock(mutex_);
        beforeNextLaunch_ = [secondDone] { secondDone.wait(); };
    }
    auto first = startInBackground(kAna);
    // The first launch waits inside; the second runs past it and takes the simulator.
    ASSERT_TRUE(advanceUntil(
        [&] {
            std::scoped_lock lock(mutex_);
            return beforeNextLaunch_ == nullptr;
        },
        0s));
    ASSERT_EQ(start(kBen, "Ben"), 200);
    // The first launch's recorder, made once it goes on, is deaf to SIGINT and SIGTERM.
    nextIgnoresStops_ = true;
    secondLaunched.set_value();
    ASSERT_TRUE(advanceUntil([&] { return first.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(statusOf(first.get()), 409);
    const auto loser = recorderAt(1);
    ASSERT_TRUE(loser);
    EXPECT_EQ(loser->signals(), (std::vector<int>{SIGINT, SIGTERM, SIGKILL}));
    EXPECT_FALSE(loser->isRunning());
    EXPECT_FALSE(fs::exists(fs::path(launched_[1].back()).parent_path()));
    EXPECT_EQ(state(kBen)->holder, "Ben");
}

}  // namespace
}  // namespace lumvane::apps
