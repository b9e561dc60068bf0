/*
 * Gives each subject a token bucket: take refills it for the time passed, then spends one line or
 * counts it as left out. log goes through take and writes only after the mutex is released, so
 * slow output does not block other subjects. Callers that write the line themselves can pair take
 * with reportLeftOut.
 */
#include "base/LogLimiter.h"

#include <algorithm>

#include "base/Log.h"

namespace lumvane::core {
namespace {

// The subject that every subject shares once too many are remembered.
constexpr std::string_view kEveryoneElse = "other peers";

}  // namespace

// The caller must hold mutex_ while it uses the reference, since another call could erase the
// entry.
LogLimiter::Allowance& LogLimiter::allowanceOf(std::string_view subject, Clock::time_point now) {
    if (auto found = allowances_.find(subject); found != allowances_.end())
        return found->second;
    if (allowances_.size() >= limits_.subjects) {
        // Subjects whose allowance has filled up again have nothing to report: forget them.
        const auto full = limits_.every * static_cast<long>(limits_.burst);
        // With 60 lines at one a second, 60 idle seconds refill even an empty bucket, so
        // forgetting it loses nothing; a pending count keeps the entry.
        std::erase_if(allowances_, [&](const auto& entry) {
            return entry.second.leftOut == 0 && now - entry.second.refilled >= full;
        });
        if (allowances_.size() >= limits_.subjects) {
            auto [shared, made] = allowances_.try_emplace(std::string(kEveryoneElse));
            if (made)
                shared->second = Allowance{static_cast<double>(limits_.burst), now, 0};
            return shared->second;
        }
    }
    return allowances_
        .try_emplace(std::string(subject), Allowance{static_cast<double>(limits_.burst), now, 0})
        .first->second;
}

long LogLimiter::take(std::string_view subject, Clock::time_point now) {
    std::scoped_lock lock(mutex_);
    Allowance& allowance = allowanceOf(subject, now);
    // Times can arrive out of order, as the default is read before the lock; refilled never moves
    // back.
    if (now > allowance.refilled) {
        const double earned = std::chrono::duration<double>(now - allowance.refilled) /
                              std::chrono::duration<double>(limits_.every);
        // Fractions are kept: 0.4 lines plus 1.5 seconds at one a second make 1.9.
        allowance.lines = std::min(static_cast<double>(limits_.burst), allowance.lines + earned);
        allowance.refilled = now;
    }
    if (allowance.lines < 1) {
        ++allowance.leftOut;
        return -1;
    }
    allowance.lines -= 1;
    const auto leftOut = static_cast<long>(allowance.leftOut);
    allowance.leftOut = 0;
    return leftOut;
}

void LogLimiter::giveBack(std::string_view subject, long taken) {
    std::scoped_lock lock(mutex_);
    auto found = allowances_.find(subject);
    if (found == allowances_.end())
        return;
    Allowance& allowance = found->second;
    // The test above zero stops the unsigned count from wrapping when a passing line has reset it.
    if (taken < 0 && allowance.leftOut > 0)
        --allowance.leftOut;
    else if (taken >= 0)
        allowance.lines = std::min(static_cast<double>(limits_.burst), allowance.lines + 1);
}

void LogLimiter::reportLeftOut(std::string_view subject, long taken) {
    if (taken > 0)
        core::log("left out " + std::to_string(taken) + " log lines about " + std::string(subject));
}

bool LogLimiter::log(std::string_view subject, std::string_view text, Clock::time_point now) {
    const long leftOut = take(subject, now);
    if (leftOut < 0)
        return false;
    reportLeftOut(subject, leftOut);
    core::log(text);
    return true;
}

void LogLimiter::forgetAll() {
    std::scoped_lock lock(mutex_);
    allowances_.clear();
}

LogLimiter& LogLimiter::peers() {
    // Never destroyed, so threads still running at exit can use it.
    static LogLimiter* const shared = new LogLimiter();
    return *shared;
}

}  // namespace lumvane::core
