/*
 * Covers a log line on its way out: escaping its text, limiting how often one subject may cause
 * lines, formatting the time, and writing to a file and an output descriptor together. The limiter
 * test passes its own times, so it never sleeps. The file tests give LogFile a pipe in place of
 * standard output, or -1 for an output that fails, and then compare what arrived on each side.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/LogLimiter.h"
#include "support/TempFolder.h"

namespace lumvane::core {
namespace {

using testing::TempFolder;

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(LogEscaping, ControlAndSeparatorScalarsAreEscaped) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The nul case passes a length of 3, since a plain literal would end at the zero byte. The
    // overlong bytes C0 8A would be a line feed to a lax decoder; here each invalid byte becomes
    // its own U+FFFD, so two bytes give two replacements.
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "starting", "starting"},
        {"lineFeed", "a\nb", "a\\u{A}b"},
        {"crlf", "\r\n", "\\u{D}\\u{A}"},
        {"tab", "\t", "\\u{9}"},
        {"nul", std::string("x\0y", 3), "x\\u{0}y"},
        {"del", "\x7F", "\\u{7F}"},
        {"c1Control", "\xC2\x85", "\\u{85}"},
        {"lineSeparator", "a\xE2\x80\xA8", "a\\u{2028}"},
        {"paragraphSeparator", "\xE2\x80\xA9", "\\u{2029}"},
        {"formatCharactersKept", "\xE2\x80\x8B\xE2\x80\x8E", "\xE2\x80\x8B\xE2\x80\x8E"},
        {"noBreakSpaceKept", "\xC2\xA0", "\xC2\xA0"},
        {"nonAsciiKept", "Jos\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
         "Jos\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"backslashKept", "a\\b", "a\\b"},
        {"escapeFormNotEscapedAgain", "\\u{A}", "\\u{A}"},
        {"invalidByteReplaced", "a\xFFz", "a\xEF\xBF\xBDz"},
        {"truncatedSequenceReplaced", "a\xE2\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlongFormReplaced", "\xC0\x8A", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeLogText(c.input), c.expected);
        // needsLogEscaping must be true exactly when escaping would change the text, invalid bytes
        // included.
        EXPECT_EQ(needsLogEscaping(c.input), c.input != c.expected);
    }
}

// A subject that keeps causing lines gets its burst, then one line a period; the first line that
// passes after a gap says how many were left out. Other subjects keep their own allowance, and
// subjects past the remembered number share one.
TEST(LogLimiter, ThinsOutOneSubjectAndSaysHowMuchWasLeftOut) {
    using namespace std::chrono_literals;
    // Three lines at once, then one a second, with two subjects remembered by name.
    LogLimiter limiter(LogLimiter::Limits{.burst = 3, .every = 1s, .subjects = 2});
    const auto start = LogLimiter::Clock::time_point() + 1h;
    std::vector<long> taken;
    for (int i = 0; i < 6; ++i)
        taken.push_back(limiter.take("10.0.0.1", start));
    // 0 or more lets the line pass and tells how many were left out before it; -1 holds it back.
    EXPECT_EQ(taken, (std::vector<long>{0, 0, 0, -1, -1, -1}));
    EXPECT_EQ(limiter.take("10.0.0.1", start + 1s), 3) << "one more a second, reporting the three";
    EXPECT_EQ(limiter.take("10.0.0.1", start + 1s), -1);
    // The refused line just above would make the next report 1. Giving it back with the -1 it got
    // takes it out of that count.
    limiter.giveBack("10.0.0.1", -1);
    EXPECT_EQ(limiter.take("10.0.0.1", start + 2s), 0) << "a line given back is not reported";
    EXPECT_EQ(limiter.take("10.0.0.2", start + 2s), 0);
    // Giving back a line that had passed restores its allowance, so the full burst of three is
    // available again below.
    limiter.giveBack("10.0.0.2", 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(limiter.take("10.0.0.2", start + 2s), 0) << "a line given back is there again";
    // Two subjects are remembered; a third shares the allowance of everyone else.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(limiter.take("10.0.0." + std::to_string(10 + i), start + 2s), i < 3 ? 0 : -1);
    // Subjects 10, 11 and 12 have used up the shared burst of three, so this one is refused
    // although it has never been seen before.
    EXPECT_EQ(limiter.take("10.0.0.99", start + 2s), -1);
}

// The zone is fixed to UTC so that 51300 seconds after the epoch reads 14:15:00 whatever the
// machine is set to.
TEST(LogTime, HoursAreTwoDigitsOnA24HourClock) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(logTimeText(60), "00:01:00");                   // one minute past midnight
    EXPECT_EQ(logTimeText(14 * 3600 + 15 * 60), "14:15:00");  // a quarter past two in the afternoon
    EXPECT_EQ(logTimeText(23 * 3600 + 59 * 60 + 59), "23:59:59");
}

class LogFileTest : public ::testing::Test {
  protected:
    // Captures what would go to standard output.
    void SetUp() override { ASSERT_EQ(::pipe(output_), 0); }
    void TearDown() override {
        ::close(output_[0]);
        ::close(output_[1]);
    }
    // The write end has to be closed first, because read() reports the end of a pipe only when no
    // writer is left. It can therefore be used once per test, after the last write.
    std::string takeOutput() {
        ::close(output_[1]);
        // Keeps TearDown from closing a descriptor number that may have been reused by then;
        // closing -1 merely fails.
        output_[1] = -1;
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(output_[0], buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<size_t>(n));
        return all;
    }
    int output_[2] = {-1, -1};
    TempFolder folder_;
};

TEST_F(LogFileTest, ExistingFileIsAppendedNotTruncated) {
    const auto path = folder_.file("existing.log");
    std::ofstream(path) << "earlier\n";
    {
        LogFile file(path, output_[1]);
        ASSERT_TRUE(file.hasFile());
        file.write("12:00:00 one\n");
        file.write("12:00:01 two\n");
    }
    EXPECT_EQ(readFile(path), "earlier\n12:00:00 one\n12:00:01 two\n");
    EXPECT_EQ(takeOutput(), "12:00:00 one\n12:00:01 two\n");
}

TEST_F(LogFileTest, MissingFileIsCreated) {
    const auto path = folder_.file("new.log");
    {
        LogFile file(path, output_[1]);
        file.write("line\n");
    }
    EXPECT_EQ(readFile(path), "line\n");
}

TEST_F(LogFileTest, MissingFolderGivesOutputOnlyAndCreatesNothing) {
    const auto path = folder_.file("absent/folder/x.log");
    LogFile file(path, output_[1]);
    EXPECT_FALSE(file.hasFile());
    file.write("still here\n");
    EXPECT_EQ(takeOutput(), "still here\n");
    // Not even the first missing folder of the path may be created.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("absent")));
}

TEST_F(LogFileTest, FailedOutputStillReachesTheFile) {
    const auto path = folder_.file("x.log");
    // Writes to descriptor -1 always fail, which must not keep the line from the file.
    LogFile file(path, -1);
    file.write("kept\n");
    // Read while the LogFile is still open, so a written line must not wait in a buffer for the
    // destructor.
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST_F(LogFileTest, LinesFromManyThreadsNeverInterleave) {
    const auto path = folder_.file("threads.log");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    {
        LogFile file(path, -1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread has its own letter and length, from 100 times 'a' for thread 0 to
                // 359 times 'h' for thread 7, so a mixed or cut line cannot match.
                const std::string padding(100 + t * 37, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                    file.write(std::to_string(t) + " " + padding + "\n");
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    std::ifstream file(path);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        ++count;
        // One digit is enough as long as there are at most ten threads.
        const int t = line[0] - '0';
        ASSERT_EQ(line, std::to_string(t) + " " + std::string(100 + t * 37, static_cast<char>('a' + t)));
    }
    // 8 * 500 = 4000 lines: none may be lost, either.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace lumvane::core
