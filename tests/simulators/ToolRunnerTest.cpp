#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stop_token>
#include <thread>

#include "exec/WorkStop.h"
#include "simulators/ToolRunner.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;

std::optional<ToolResult> runShell(const std::string& script, std::optional<std::string> input = std::nullopt,
                                   bool mergesErrors = false,
                                   std::map<std::string, std::string> environment = {}, double timeout = 10) {
    return runTool("/bin/sh", {"-c", script}, input, mergesErrors, environment, timeout);
}

}  // namespace

void PrintTo(const ToolResult& result, std::ostream* out) {
    *out << "(" << result.status << ", \"" << result.output.substr(0, 200) << "\")";
}

namespace {

bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// Alive and not a zombie waiting to be reaped: a killed process stays visible until then.
bool processRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

TEST(ToolRunner, GivesStatusAndOutputOfStandardOutputOrMergedErrors) {
    struct Case {
        const char* name;
        const char* script;
        bool mergesErrors;
        ToolResult expected;
    };
    const Case cases[] = {
        {"output", "printf x; exit 3", false, {3, "x"}},
        {"errors dropped", "printf x >&2; exit 3", false, {3, ""}},
        {"errors merged", "printf x >&2; exit 3", true, {3, "x"}},
        {"both merged in order", "printf a; printf b >&2; printf c", true, {0, "abc"}},
        {"no output", "exit 0", false, {0, ""}},
        {"ended by a signal", "kill -TERM $$", false, {SIGTERM, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runShell(c.script, std::nullopt, c.mergesErrors), c.expected);
    }
}

TEST(ToolRunner, OutputLargerThanAPipeIsReadWhole) {
    const auto result = runShell("head -c 1000000 /dev/zero");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output.size(), 1000000u);
}

TEST(ToolRunner, TimeOutKillsTheWholeGroupAndGivesNothing) {
    testing::TempFolder folder;
    const std::string pidFile = folder.file("grandchild");
    // The child leaves a grandchild that holds the output open; the run still ends at its time-out.
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        runShell("sleep 30 & echo $! > " + pidFile + "; printf partial; wait", std::nullopt, false, {}, 0.5);
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    std::ifstream file(pidFile);
    pid_t grandchild = 0;
    file >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Reaped by init once killed; give it a moment to disappear.
    for (int i = 0; i < 100 && processExists(grandchild); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(processExists(grandchild));
}

// A quit asks the work to stop: a tool deaf to SIGTERM, with minutes left, is killed with its
// group at once, and a run asked for after the stop never starts.
TEST(ToolRunner, AStoppedRunKillsItsToolAtOnceAndALaterRunNeverStarts) {
    testing::TempFolder folder;
    const std::string pidFile = folder.file("tool");
    std::stop_source stop;
    const core::WorkStopScope scope(stop.get_token());
    std::thread quit([&] {
        for (int i = 0; i < 2000 && !std::ifstream(pidFile).good(); ++i)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    const auto result = runShell("trap '' TERM; sleep 300 & echo $! > " + pidFile + ".tmp; mv " + pidFile +
                                     ".tmp " + pidFile + "; wait",
                                 std::nullopt, false, {}, 300);
    quit.join();
    EXPECT_FALSE(result);
    std::ifstream file(pidFile);
    pid_t sleeper = 0;
    file >> sleeper;
    ASSERT_GT(sleeper, 0);
    for (int i = 0; i < 100 && processExists(sleeper); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(processExists(sleeper));

    const std::string never = folder.file("never");
    EXPECT_FALSE(runShell("touch " + never));
    EXPECT_FALSE(std::ifstream(never).good());
}

TEST(ToolRunner, ChildThatEndsInTimeIsNotReportedKilledWhileItsLeftoverHoldsTheOutput) {
    const auto result = runShell("sleep 30 & printf done", std::nullopt, false, {}, 0.5);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (ToolResult{0, "done"}));
}

TEST(ToolRunner, MissingToolGivesNothingAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(runTool("/nonexistent/tool", {}, std::nullopt, false, {}, 30));
    EXPECT_FALSE(runTool("/etc/hostname", {}, std::nullopt, false, {}, 30));  // not executable
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ToolRunner, InputReachesTheChild) {
    EXPECT_EQ(runShell("cat", std::string("hello\n")), (ToolResult{0, "hello\n"}));
    EXPECT_EQ(runShell("wc -c", std::string()), (ToolResult{0, "0\n"}));
}

// Without input the child reads the null device, never the application's own standard input,
// here a pipe that would keep a reader waiting.
TEST(ToolRunner, WithoutInputTheChildReadsNothing) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(::dup2(pipeEnds[0], STDIN_FILENO), STDIN_FILENO);
    const auto run = runShell("wc -c; readlink /proc/self/fd/0");
    ::dup2(savedInput, STDIN_FILENO);
    for (const int end : {savedInput, pipeEnds[0], pipeEnds[1]})
        ::close(end);
    EXPECT_EQ(run, (ToolResult{0, "0\n/dev/null\n"}));
}

TEST(ToolRunner, InputToAChildThatExitsWithoutReadingItStillGivesThePair) {
    const std::string big(4 << 20, 'x');  // far more than a pipe holds
    EXPECT_EQ(runShell("printf early; exit 4", big), (ToolResult{4, "early"}));
}

TEST(ToolRunner, ChildThatAnswersBeforeReadingAllItsInputDoesNotStall) {
    const std::string big(4 << 20, 'y');
    // The child writes a lot before it reads; written input first would deadlock both.
    const auto result = runShell("head -c 1000000 /dev/zero; wc -c", big, false, {}, 20);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output.size(), 1000000u + std::to_string(big.size()).size() + 1);
}

TEST(ToolRunner, ToolThatStopsWritingBeforeItHasReadItsInputIsStillFed) {
    // The tool closes its output after a few bytes and then reads the rest of its input.
    const std::string big(4 << 20, 'x');
    EXPECT_EQ(runShell("head -c 10; echo; exec cat >/dev/null", big, false, {}, 20),
              (ToolResult{0, "xxxxxxxxxx\n"}));
}

TEST(ToolRunner, BackgroundProcessOfARunThatEndsInTimeLivesOn) {
    const auto result = runShell("sleep 30 >/dev/null 2>&1 & echo $!");
    ASSERT_TRUE(result);
    const pid_t background = std::atoi(result->output.c_str());
    ASSERT_GT(background, 0);
    // A kill is not instant: the process must still run a while after the run returned.
    bool runs = true;
    for (int i = 0; i < 10 && runs; ++i) {
        runs = processRuns(background);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(runs);
    ::kill(background, SIGKILL);
}

TEST(ToolRunner, ChildSeesOnlyItsStandardStreams) {
    // A descriptor of the application without close-on-exec, as an inherited socket would be.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    EXPECT_EQ(runShell("ls /proc/$$/fd"), (ToolResult{0, "0\n1\n2\n"}));
    ::close(open);
}

TEST(ToolRunner, EnvironmentEntriesAreLaidOverTheInheritedOnes) {
    ::setenv("LUMVANE_TEST_KEPT", "kept", 1);
    ::setenv("LUMVANE_TEST_REPLACED", "old", 1);
    EXPECT_EQ(
        runShell("printf '%s %s %s' \"$LUMVANE_TEST_KEPT\" \"$LUMVANE_TEST_REPLACED\" \"$LUMVANE_TEST_NEW\"",
                 std::nullopt, false, {{"LUMVANE_TEST_REPLACED", "new"}, {"LUMVANE_TEST_NEW", "added"}}),
        (ToolResult{0, "kept new added"}));
    EXPECT_EQ(runShell("printf '%s' \"$LUMVANE_TEST_REPLACED\""), (ToolResult{0, "old"}));
}

TEST(ToolRunner, ChildStartsWithBrokenPipesAtTheirDefault) {
    // The application ignores SIGPIPE; its children must not inherit that.
    // Bit 13 - 1 of the ignored-signal mask is SIGPIPE.
    EXPECT_EQ(runShell("mask=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status); echo $(( 0x$mask & 0x1000 ))"),
              (ToolResult{0, "0\n"}));
    struct sigaction own {};
    ::sigaction(SIGPIPE, nullptr, &own);
    EXPECT_EQ(own.sa_handler, SIG_IGN);
}

TEST(ToolRunner, TextIsTrimmedAndNeedsStatusZeroAndUtf8) {
    struct Case {
        const char* name;
        const char* script;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"trimmed", "printf '  /Applications/Xcode.app/Contents/Developer\\n'",
         "/Applications/Xcode.app/Contents/Developer"},
        {"empty", "printf ' \\n'", ""},
        {"status 1", "printf text; exit 1", std::nullopt},
        {"not UTF-8", "printf '\\377'", std::nullopt},
        {"UTF-8 kept", "printf 'caf\\303\\251'", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runToolText("/bin/sh", {"-c", c.script}), c.expected);
    }
}

}  // namespace
}  // namespace lumvane::simulators
