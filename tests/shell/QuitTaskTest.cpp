/*
 * Tests the quit of the shell as one task, driven from a main executor while its slow steps run on
 * detached threads. A gate holds a step or a keychain write in place, so that a test can act while
 * the quit is still under way. The outcome comes back through a promise that the terminate
 * callback fulfils with whether the store was flushed. The last test runs its quit in a child
 * process, because that process is meant to end.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <thread>

#include "platform/keychain/MemoryKeychain.h"
#include "shell/LumvaneApp.h"
#include "shell/QuitTask.h"
#include "shell/TerminationSignals.h"
#include "support/FakeNotificationService.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

// Runs each piece of work on a thread of its own, as the blocking pool does.
void onAThread(core::UniqueFunction<void()> work) {
    // Detached, so a step that hangs does not hold up the thread that started it; nothing joins it
    // either.
    std::thread(std::move(work)).detach();
}

// A gate that holds whoever passes it until it is opened.
class Gate {
  public:
    // Passing after the opening returns at once, and the predicate sends a spurious wake-up back
    // to waiting.
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return isOpen_; });
    }
    // There is no way to close it again: one call lets through those who wait and those who come
    // later.
    void open() {
        {
            // Set under the mutex, so that a waiter cannot check the flag, miss the notification
            // and then sleep for good.
            std::scoped_lock lock(mutex_);
            isOpen_ = true;
        }
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool isOpen_ = false;  // Guarded by mutex_.
};

// The feeds' step is held at the gate until two posted requests and two signals have all asked for
// the quit, so the last three meet a quit in progress. Each step must still run once.
TEST(QuitTaskTest, RepeatedRequestsAndSignalsDuringTheQuitRunOneQuitTask) {
    auto main = std::make_shared<core::ThreadMainExecutor>();
    Gate feedsStopping;
    std::atomic<int> interrupts{0};
    // The value of interrupts at the moment the feeds' step begins: 1 if the recordings were
    // interrupted before it, 0 if not.
    std::atomic<int> interruptsBeforeFeeds{0};
    std::atomic<int> shutDowns{0};
    std::atomic<int> saves{0};
    std::atomic<int> terminations{0};
    std::promise<bool> terminated;
    QuitTask quit(QuitTask::Steps{
                      .interruptRecordings = [&] { ++interrupts; },
                      .shutDownFeeds =
                          [&] {
                              interruptsBeforeFeeds = interrupts.load();
                              ++shutDowns;
                              feedsStopping.pass();
                          },
                      .pruneAndSaveActivity = [&] { ++saves; },
                      .flushStore = [](std::chrono::duration<double>) { return true; },
                  },
                  main, onAThread, [&](bool flushed) {
                      // Setting a promise twice throws, so a second termination is only counted,
                      // and the check at the end reports it.
                      if (++terminations == 1)
                          terminated.set_value(flushed);
                  });
    std::promise<void> signalled;
    std::atomic<int> signalsSeen{0};
    {
        // Lives to the end of this block, which waits for both signals to be handled; raised
        // without it, they would end the test process.
        const TerminationSignals watch({SIGTERM, SIGHUP}, [&](int) {
            // The request is made on the main executor, like the two posted directly below.
            main->post([&] {
                quit.request();
                if (++signalsSeen == 2)
                    signalled.set_value();
            });
        });
        main->post([&] { quit.request(); });
        main->post([&] { quit.request(); });
        // Delivered to this process, which they no longer end.
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_EQ(std::raise(SIGHUP), 0);
        ASSERT_EQ(signalled.get_future().wait_for(10s), std::future_status::ready);
    }
    // Only now can the quit go on to the save and the flush.
    feedsStopping.open();
    auto ended = terminated.get_future();
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ended.get());
    // What was posted to the main thread after the termination has run too.
    std::promise<void> drained;
    main->post([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(interruptsBeforeFeeds, 1) << "the recordings are interrupted first";
    EXPECT_EQ(shutDowns, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(terminations, 1);
}

// A keychain whose writes wait until the test lets them through, as one behind a prompt does.
class PromptingKeychain final : public platform::ForwardingKeychain {
  public:
    // Holds its items in memory. Only add and update wait at the gate; the other operations are
    // not overridden here.
    PromptingKeychain() : ForwardingKeychain(std::make_shared<platform::MemoryKeychain>()) {}
    platform::KeychainStatus add(const platform::KeychainItem& item) override {
        answered.pass();
        return ForwardingKeychain::add(item);
    }
    platform::KeychainStatus update(const platform::KeychainQuery& query, const core::Bytes& value) override {
        answered.pass();
        return ForwardingKeychain::update(query, value);
    }
    // Public, so that the test decides when the writes go through.
    Gate answered;
};

// Uses the steps of a real application. No write gets through while the quit runs, so it must give
// up on the store by itself, report false and log why.
TEST(QuitTaskTest, AKeychainThatDoesNotTakeTheLastSaveDelaysTheQuitByFiveSeconds) {
    lumvane::testing::TempFolder folder;
    const auto keychain = std::make_shared<PromptingKeychain>();
    LumvaneApp::Services services;
    // Both entries are the same object, so a write through either one waits at the same gate.
    services.keychains = platform::Keychains{keychain, keychain};
    services.notifications = std::make_shared<lumvane::testing::FakeNotificationService>();
    services.defaultsPath = folder.file("defaults.json");
    services.cooperativeThreads = 1;
    ::testing::internal::CaptureStdout();
    auto app = std::make_unique<LumvaneApp>(std::move(services));
    auto main = std::make_shared<core::ThreadMainExecutor>();
    std::promise<bool> terminated;
    QuitTask quit(QuitTask::appSteps(*app), main, onAThread,
                  [&](bool flushed) { terminated.set_value(flushed); });

    const auto asked = std::chrono::steady_clock::now();
    main->post([&] { quit.request(); });
    auto ended = terminated.get_future();
    ASSERT_EQ(ended.wait_for(15s), std::future_status::ready);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_FALSE(ended.get());
    // The limit is 5 s; the 100 ms below it allow for timing, and the upper bound leaves room for
    // a slow machine.
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 10s);
    // Opened before the application goes, so that no write stays held at the gate during its
    // destruction.
    keychain->answered.open();
    app.reset();
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(
        logged.find(" quit without its last save: the Keychain did not take it in 5.0 s (its prompt?)\n"),
        std::string::npos)
        << logged;
}

// Whoever sends a second signal while the quit waits (here for a feed that never ends) is done
// waiting: the process ends at once, as the signal would have ended it.
TEST(QuitTaskDeathTest, ASecondSignalDuringTheQuitEndsTheProcessAtOnce) {
    // This style runs the test binary afresh for the child instead of only forking, which matters
    // in a program that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitThatHangs = [] {
        auto main = std::make_shared<core::ThreadMainExecutor>();
        auto neverOpened = std::make_shared<Gate>();
        // The feeds' step never returns, so the quit cannot finish by itself.
        QuitTask quit(QuitTask::Steps{
                          .shutDownFeeds = [neverOpened] { neverOpened->pass(); },
                          .pruneAndSaveActivity = [] {},
                          .flushStore = [](std::chrono::duration<double>) { return true; },
                      },
                      main, onAThread, [](bool) {});
        quit.signalled(SIGTERM);
        quit.signalled(SIGINT);
        // Not reached: the second signal ended the process.
        std::exit(0);
    };
    // SIGINT is 2, so the code is 130. The first signal would have given 128 + 15 = 143, and a
    // return from the second call gives 0.
    EXPECT_EXIT(quitThatHangs(), ::testing::ExitedWithCode(128 + SIGINT), "");
}

}  // namespace
}  // namespace lumvane::shell
