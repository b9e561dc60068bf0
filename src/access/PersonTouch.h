#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/Clock.h"
#include "http/RefusalReply.h"

namespace lumvane::access {

// Who touched one simulator's screen last, and when; one per simulator feed. Thread-safe.
class PersonTouch {
  public:
    using Last = std::pair<std::string, core::WallTime>;  // the person's name, the moment

    std::optional<Last> last() const {
        std::scoped_lock lock(mutex_);
        return last_;
    }
    void setLast(std::optional<Last> last) {
        std::scoped_lock lock(mutex_);
        last_ = std::move(last);
    }

    // The name of the person while their touch is less than 2 s old (a touch in the future counts
    // as fresh); none otherwise.
    static std::optional<std::string> touching(const std::optional<Last>& last, core::WallTime now);
    // 409 "busy" naming `person`.
    static http::RefusalReply busyRefusal(const std::string& person);
    // 409 "busy" naming the person while they touch (touching); none otherwise.
    static std::optional<http::RefusalReply> busyRefusal(const std::optional<Last>& last, core::WallTime now);

  private:
    mutable std::mutex mutex_;
    std::optional<Last> last_;  // Guarded by mutex_.
};

}  // namespace lumvane::access
