/*
 * Checks the log line made from an exception that escaped a named task. Standard exceptions add
 * their text after a colon, and a cancelled operation gives an empty line.
 */
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "exec/LogEscape.h"

namespace lumvane::core {
namespace {

TEST(LogEscape, DescribesWhatEscapedAndPassesOverCancellations) {
    struct Case {
        const char* name;
        std::exception_ptr escaped;
        std::string line;
    };
    // 42 is not a std::exception and has no text, so the line ends without a colon. The system
    // error's expected text is taken from the same what(), because its wording depends on the
    // platform.
    const Case cases[] = {
        {"standard exception", std::make_exception_ptr(std::runtime_error("bad head")),
         "upload ended by an exception: bad head"},
        {"system error", std::make_exception_ptr(std::system_error(asio::error::connection_reset)),
         std::string("upload ended by an exception: ") +
             std::system_error(asio::error::connection_reset).what()},
        {"cancellation", std::make_exception_ptr(std::system_error(asio::error::operation_aborted)), ""},
        {"anything else", std::make_exception_ptr(42), "upload ended by an exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogEscape::describe("upload", c.escaped), c.line);
    }
}

}  // namespace
}  // namespace lumvane::core
