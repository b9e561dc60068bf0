#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::shell {

// A program and its arguments, started without a shell of ours in between.
struct RelaunchCommand {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const RelaunchCommand&) const = default;
};

// Starts `executable` with `arguments` again once the process `pid` has ended, polling every
// 0.1 s, so that only one instance runs at a time. The launch options are passed on as they came,
// as arguments of the script, never as part of its text.
RelaunchCommand relaunchCommand(const std::string& executable, std::int64_t pid,
                                const std::vector<std::string>& arguments);

// Starts the command detached from this process, so it outlives it; the reason on failure.
std::optional<std::string> startDetached(const RelaunchCommand& command);

}  // namespace lumvane::shell
