#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lumvane::core {

// Thins out log lines about one subject (a peer's address): each subject may write `burst` lines
// at once and then one more per `every`; the lines past that are counted, and the next line that
// passes says how many were left out. A peer that repeats a refused request thousands of times a
// second thus writes a few lines, not megabytes. Only the `subjects` most recently heard are
// remembered; the rest share one allowance. Thread-safe.
class LogLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t burst = 60;
        Clock::duration every = std::chrono::seconds(1);
        std::size_t subjects = 1024;
    };

    LogLimiter() : LogLimiter(Limits{}) {}
    explicit LogLimiter(Limits limits) : limits_(limits) {}

    // Logs `text` about `subject` when its allowance has room at `now`, first with a line
    // "left out N log lines about <subject>" when some were; true when it logged.
    bool log(std::string_view subject, std::string_view text, Clock::time_point now = Clock::now());

    // Takes one line of `subject`'s allowance without logging; the number of lines left out
    // before it when there was room (0 or more), -1 when there was none (the line is counted).
    long take(std::string_view subject, Clock::time_point now = Clock::now());
    // Logs "left out N log lines about <subject>" when `taken`, from `take`, counts some.
    static void reportLeftOut(std::string_view subject, long taken);
    // Undoes a `take` that gave `taken`, for a line about a subject that turned out to be welcome.
    void giveBack(std::string_view subject, long taken);

    // Forgets every subject: each has its whole allowance again.
    void forgetAll();

    // The one limiter of lines about peers without a link.
    static LogLimiter& peers();

  private:
    struct Allowance {
        double lines = 0;
        Clock::time_point refilled;
        std::size_t leftOut = 0;
    };
    Allowance& allowanceOf(std::string_view subject, Clock::time_point now);

    const Limits limits_;
    std::mutex mutex_;
    std::map<std::string, Allowance, std::less<>> allowances_;  // guarded by mutex_
};

}  // namespace lumvane::core
