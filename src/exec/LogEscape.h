#pragma once

#include <exception>
#include <string>
#include <utility>

namespace lumvane::core {

// The completion of a spawned coroutine whose result nobody reads: it logs once what escaped the
// coroutine, as "<label> ended by an exception: <what>", and drops any value. A coroutine ended by
// a cancellation (asio::error::operation_aborted) is not logged: that is how tasks stop.
// Copyable; safe on any thread.
class LogEscape {
  public:
    explicit LogEscape(std::string label) : label_(std::move(label)) {}

    template <typename... Values>
    void operator()(std::exception_ptr escaped, Values&&...) const {
        if (escaped)
            report(escaped);
    }

    // The line logged for `escaped`; empty for a cancellation.
    static std::string describe(const std::string& label, std::exception_ptr escaped);

  private:
    void report(std::exception_ptr escaped) const;

    std::string label_;
};

// asio::co_spawn(executor, task(), core::logEscape("connection"));
inline LogEscape logEscape(std::string label) {
    return LogEscape(std::move(label));
}

}  // namespace lumvane::core
