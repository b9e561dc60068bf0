#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::shell {

// The four command-line options of the application, read once per process.
// A plain value; `current()` is thread-safe.
struct LaunchOptions {
    static constexpr std::uint16_t kDefaultPort = 47380;

    std::optional<std::string> host;  // the listen address; none means every interface
    std::uint16_t port = kDefaultPort;
    std::optional<std::string> logPath;  // a file that also receives every log line
    bool everyWelcomeScreen = false;     // show the welcome sheet on every launch

    bool operator==(const LaunchOptions&) const = default;

    // Reads the argument list (the first element is the program path). Pure; never fails:
    // an option without a value or with an unreadable port leaves the field as it was.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    // The process's options, parsed from its command line on first use.
    static const LaunchOptions& current();

    // The argument list of a command line as the kernel keeps it: each argument followed by a NUL
    // (an empty argument is a lone NUL). A last argument without its NUL is kept too.
    static std::vector<std::string> splitCommandLine(const std::string& bytes);
};

// Reads "+8443", "-0" or "80" as a port; none for text that is not an optional sign followed by
// decimal digits within 0...65535 (only zero may carry "-").
std::optional<std::uint16_t> readPortText(const std::string& text);

}  // namespace lumvane::shell
