/*
 * Checks how the output of a simulator's log command is cut into lines, how an overlong line is
 * discarded, which arguments the command gets, and how a stream starts and ends. The plain tests
 * feed chunks straight to takeLines, which carries an unfinished line from call to call in a
 * PendingLine. The run tests look for simctl below a temporary platform root, where it is either
 * absent or a shell script. There the handler and the test body share the collected lines under a
 * mutex, and ending the stream takes two steps: stop takes the process out of Current, then the
 * test interrupts it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/system/AtomicFile.h"
#include "simulators/SimulatorLogStream.h"
#include "simulators/Xcode.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(SimulatorLogStream, TakeLinesCutsAtLineFeedsAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string pending;
        std::string chunk;
        Lines expected;
        std::string rest;
    };
    // Empty lines are swallowed, so "\n\na\n\n\nb\n" gives just a and b. A chunk without a line
    // feed gives nothing but lengthens the pending text: "ab" followed by "cd" leaves "abcd".
    const Case cases[] = {
        {"two whole lines", "", "a\nb\n", {"a", "b"}, ""},
        {"ends mid-line", "", "a\nb", {"a"}, "b"},
        {"completes the pending line", "{\"x\":", "1}\n", {"{\"x\":1}"}, ""},
        {"consecutive line feeds", "", "\n\na\n\n\nb\n", {"a", "b"}, ""},
        {"no line feed grows pending", "ab", "cd", {}, "abcd"},
        {"empty chunk", "ab", "", {}, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorLogStream::PendingLine pending{c.pending};
        EXPECT_EQ(SimulatorLogStream::takeLines(pending, c.chunk), c.expected);
        EXPECT_EQ(pending.bytes, c.rest);
    }
}

TEST(SimulatorLogStream, AnUnendingLineIsDroppedAtOneMebibyteUpToItsLineFeed) {
    SimulatorLogStream::PendingLine pending;
    // Four segments of 256 KiB make 1,048,576 bytes, exactly kLongestLine, so a single further
    // byte crosses the limit.
    const std::string segment(256 * 1024, 'x');
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(SimulatorLogStream::takeLines(pending, segment).empty());
    EXPECT_EQ(pending.bytes.size(), SimulatorLogStream::kLongestLine);  // exactly at the limit: kept
    EXPECT_TRUE(SimulatorLogStream::takeLines(pending, "y").empty());
    EXPECT_TRUE(pending.bytes.empty());
    EXPECT_TRUE(pending.isDropping);
    // The dropped line's tail is not handed on as a line of its own; the next line is.
    EXPECT_TRUE(SimulatorLogStream::takeLines(pending, segment).empty());
    EXPECT_TRUE(pending.bytes.empty());
    // The line feed after "tail" ends the dropped line and switches dropping off in the middle of
    // the chunk. So "next" is handed on, and "part" starts a new pending line.
    EXPECT_EQ(SimulatorLogStream::takeLines(pending, "tail\nnext\npart"), (Lines{"next"}));
    EXPECT_EQ(pending.bytes, "part");
    EXPECT_FALSE(pending.isDropping);
}

TEST(SimulatorLogStream, ArgumentsAreExactlyTheLogCommand) {
    EXPECT_EQ(
        SimulatorLogStream::arguments("U", "P"),
        (Lines{"spawn", "U", "log", "stream", "--style", "ndjson", "--level", "debug", "--predicate", "P"}));
}

class SimulatorLogStreamRun : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("LUMVANE_PLATFORM_ROOT", root.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("LUMVANE_PLATFORM_ROOT"); }

    testing::TempFolder root;
    // With this developer directory, start expects the tool at /Dev/usr/bin/simctl below the root.
    XcodeLookup xcode{Xcode{"/Dev", std::nullopt}};
};

TEST_F(SimulatorLogStreamRun, MissingToolIsALaunchErrorAndNoHandlerRuns) {
    bool called = false;
    auto started =
        SimulatorLogStream::start(xcode, "U", "P", [&](std::string_view, const auto&) { called = true; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), ENOENT);
    EXPECT_FALSE(called);
}

TEST_F(SimulatorLogStreamRun, ChunksReachTheHandlerAndAnInterruptEndsTheStream) {
    ASSERT_TRUE(platform::makeFolders(root.path() + "/Dev/usr/bin", 0755));
    // Echoes its arguments as one line, then keeps streaming until interrupted. The trap comes
    // first: the test interrupts as soon as the first line arrives.
    ASSERT_TRUE(platform::writeFileAtomically(root.path() + "/Dev/usr/bin/simctl",
                                              "#!/bin/sh\ntrap 'echo stopped; exit 0' INT\n"
                                              "echo \"$*\"\necho '{\"a\":1}' >&2\n"
                                              "while :; do sleep 0.05; done\n",
                                              0755));
    // Once the stream has started, pending, lines and seen are touched under this mutex. The
    // handler captures them by reference, so they have to outlive the process.
    std::mutex mutex;
    std::condition_variable changed;
    SimulatorLogStream::PendingLine pending;
    Lines lines;
    std::shared_ptr<ChildProcess> seen;
    auto handler = [&](std::string_view chunk, const std::shared_ptr<ChildProcess>& process) {
        std::scoped_lock lock(mutex);
        seen = process;
        for (auto& line : SimulatorLogStream::takeLines(pending, chunk))
            lines.push_back(std::move(line));
        changed.notify_all();
    };
    auto started = SimulatorLogStream::start(xcode, "UDID-1", "eventMessage CONTAINS \"x y\"", handler);
    ASSERT_TRUE(started);
    SimulatorLogStream::Current current{*started, false};
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before the first wait, so a line that arrived before this point
        // is not missed.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !lines.empty(); }));
        EXPECT_EQ(
            lines[0],
            "spawn UDID-1 log stream --style ndjson --level debug --predicate eventMessage CONTAINS \"x y\"");
        EXPECT_EQ(seen, current.process);
    }
    auto process = SimulatorLogStream::stop(current);
    EXPECT_TRUE(current.isStopped);
    EXPECT_FALSE(current.process);
    ASSERT_TRUE(process);
    process->interrupt();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return lines.size() == 2; }));
        // The script wrote its JSON to standard error before the interrupt, so had it been
        // streamed, it would stand here ahead of "stopped".
        EXPECT_EQ(lines[1], "stopped");  // standard error never shows
    }
    // The last output can arrive before the exit is noticed, so this polls for up to 500 times 10
    // ms, about 5 seconds. The status 0 comes from the trap's own exit.
    for (int i = 0; i < 500 && process->isRunning(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->terminationStatus(), 0);
}

}  // namespace
}  // namespace lumvane::simulators
