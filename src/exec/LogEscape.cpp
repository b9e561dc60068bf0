/*
 * Turns the exception that ended a coroutine into one log line, with an empty line meaning that
 * nothing is logged.
 */
#include "exec/LogEscape.h"

#include <asio/error.hpp>
#include <system_error>

#include "base/Log.h"

namespace lumvane::core {

std::string LogEscape::describe(const std::string& label, std::exception_ptr escaped) {
    try {
        // Requires a non-null pointer, which operator() checks first. The handlers go from the
        // most derived type to the most general, so the cancellation code is seen.
        std::rethrow_exception(escaped);
    } catch (const std::system_error& error) {
        if (error.code() == asio::error::operation_aborted)
            return {};
        return label + " ended by an exception: " + error.what();
    } catch (const std::exception& error) {
        return label + " ended by an exception: " + error.what();
    } catch (...) {
        return label + " ended by an exception";
    }
}

void LogEscape::report(std::exception_ptr escaped) const {
    const std::string line = describe(label_, escaped);
    if (!line.empty())
        log(line);
}

}  // namespace lumvane::core
