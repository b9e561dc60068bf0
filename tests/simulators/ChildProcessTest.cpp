#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "simulators/ChildProcess.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;

// What a shell child wrote, once it has ended and its output is closed.
class Collected {
  public:
    void add(std::string_view chunk) {
        std::scoped_lock lock(mutex_);
        text_ += chunk;
    }
    void end() {
        std::scoped_lock lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return ended_; }))
            return std::nullopt;
        return text_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;    // Guarded by mutex_.
    bool ended_ = false;  // Guarded by mutex_.
};

TEST(ChildProcess, LongLivedChildSeesOnlyItsStandardStreams) {
    // A descriptor of the application without close-on-exec, as an inherited socket would be.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    SpawnRequest request{"/bin/sh", {"-c", "ls /proc/$$/fd"}};
    request.output = ChildStream::pipe;
    auto child = ChildProcess::make(std::move(request));
    auto collected = std::make_shared<Collected>();
    child->setOutputHandler([collected](std::string_view chunk) { collected->add(chunk); });
    child->setTerminationHandler([collected] { collected->end(); });
    ASSERT_TRUE(child->launch().ok());
    EXPECT_EQ(collected->wait(), "0\n1\n2\n");
    ::close(open);
}

TEST(ChildProcess, LongLivedChildEndsWhenTheApplicationEnds) {
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    // A stand-in application starts a long-lived child and then dies without any clean-up.
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        auto child = ChildProcess::make(SpawnRequest{"/bin/sleep", {"30"}});
        const pid_t pid = child->launch().ok() ? child->processIdentifier() : -1;
        (void)!::write(pids[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(pids[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(pids[0]);
    ASSERT_GT(child, 0);
    ::waitpid(application, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        gone = ::kill(child, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone);
    if (!gone)
        ::kill(child, SIGKILL);
}

TEST(ChildProcess, MissingExecutableIsALaunchError) {
    auto child = ChildProcess::make(SpawnRequest{"/nonexistent/tool", {}});
    const auto launched = child->launch();
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), ENOENT);
    EXPECT_FALSE(child->isRunning());
}

TEST(ChildProcess, AChildDeafToInterruptAndTerminateEndsWithItsGroupOnKill) {
    // The shell and the sleep it starts ignore SIGINT and SIGTERM; the sleep holds the output open.
    SpawnRequest request{"/bin/sh", {"-c", "trap '' INT TERM; echo ready; sleep 30 & wait; wait"}};
    request.output = ChildStream::pipe;
    auto child = ChildProcess::make(std::move(request));
    auto collected = std::make_shared<Collected>();
    std::promise<void> ready;
    std::once_flag once;
    child->setOutputHandler([collected, &ready, &once](std::string_view chunk) {
        collected->add(chunk);
        std::call_once(once, [&] { ready.set_value(); });
    });
    child->setTerminationHandler([collected] { collected->end(); });
    ASSERT_TRUE(child->launch().ok());
    ASSERT_EQ(ready.get_future().wait_for(10s), std::future_status::ready);
    child->interrupt();
    child->terminate();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(child->isRunning());
    child->killGroup();
    // The output closes only once the sleep has ended too.
    EXPECT_EQ(collected->wait(), "ready\n");
    EXPECT_EQ(child->terminationStatus(), SIGKILL);
    child->killGroup();  // after its end, nothing is sent
}

}  // namespace
}  // namespace lumvane::simulators
