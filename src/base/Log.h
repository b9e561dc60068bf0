#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::core {

class LogFile;

// Writes one text as one line, "HH:MM:SS " + escaped text + line feed, to the installed log file
// (standard output and, when the application was started with "--log <path>", that file too), or
// to standard output alone while none is installed.
// Thread-safe; never fails as far as the caller can see.
void log(std::string_view text);

// Makes `file` the process's log sink; none goes back to standard output alone. A line being
// written while the sink changes still goes to the sink it started with (each line holds its
// sink). The application object owns the file and installs it for its lifetime. Thread-safe.
void installLogFile(std::shared_ptr<LogFile> file);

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

  private:
    const int outputFd_;
    int fileFd_ = -1;
    std::mutex mutex_;  // held only for the two writes of one line
};

}  // namespace lumvane::core
