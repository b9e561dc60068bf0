#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::core {

// Writes one text as one line, "HH:MM:SS " + escaped text + line feed, to standard output and,
// when the application was started with "--log <path>", at the end of that file too.
// Thread-safe; never fails as far as the caller can see.
void log(std::string_view text);

// Sets the file that the process's log also writes to. The log reads it once, when the first
// line is written; later calls have no effect. The shell passes the launch options' log path.
void setLogPathForProcess(std::optional<std::string> path);

// True when the text holds a control (Cc), line separator (Zl) or paragraph separator (Zp)
// scalar, or bytes that are not UTF-8.
bool needsLogEscaping(std::string_view text);

// Each Cc/Zl/Zp scalar becomes "\u{HEX}" (upper-case digits, no leading zeros); a byte that is not
// part of valid UTF-8 becomes U+FFFD, so a line is always valid UTF-8. Everything else, the
// backslash included, is copied unchanged.
std::string escapeLogText(std::string_view text);

// The local time of day of `t` as "HH:MM:SS" on a 24-hour clock, in the time zone the process
// had when the log first formatted a time.
std::string logTimeText(std::time_t t);

// Owns the log file and the lock around both writes of a line.
// Thread-safe. The file is opened once and never reopened, truncated or closed before exit.
class LogFile {
  public:
    // Opens `path` for writing without truncating it, creating the file (but no folder) when it
    // does not exist, and moves to its end once. Any failure leaves only `outputFd`.
    // `outputFd` is borrowed: standard output unless a test gives another descriptor.
    explicit LogFile(std::optional<std::string> path, int outputFd = 1);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Writes one finished line to the output and then to the file, under one lock, ignoring errors.
    void write(std::string_view line);

    bool hasFile() const { return fileFd_ >= 0; }

    // The process-wide log file, made on first use from the path set for the process.
    static LogFile& shared();

  private:
    const int outputFd_;
    int fileFd_ = -1;
    std::mutex mutex_;  // held only for the two writes of one line
};

}  // namespace lumvane::core
