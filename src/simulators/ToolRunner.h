#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::simulators {

// What a finished tool run gives: the child's termination status (its exit status, or the number
// of the signal that ended it) and every byte it wrote to its standard output (and to its
// standard error, when the run merged the two).
struct ToolResult {
    std::int32_t status = 0;
    std::string output;

    bool operator==(const ToolResult&) const = default;
};

// Runs the executable at `path` (a file path, never handed to a shell) with `arguments` as a
// child in its own process group and waits for it, blocking the calling thread: callers use
// inBackground or another thread that may block, never a cooperative or main thread.
// - input: when present, the child's standard input is a pipe that receives exactly these bytes
//   and is then closed; it is fed for as long as the child runs, also after the child's output
//   has ended, and a child that stops reading early costs nothing. Absent: the null device, so
//   a tool that reads its input ends it at once instead of waiting at the application's terminal.
// - mergesErrors: true sends standard error into the output; false sends it to the null device.
// - environment: entries laid over the application's environment; empty: inherited unchanged.
// - timeout: seconds on the monotonic clock; then the whole process group is killed (SIGKILL)
//   and reading stops, so descendants that hold the output open cannot stall the run. A run that
//   ends in time kills nothing: what the tool leaves running in the background lives on.
// Gives nothing when the launch failed or the child itself was still running at its time-out.
// A status other than 0 is not a failure of the runner. Thread-safe; runs share nothing.
std::optional<ToolResult> runTool(const std::string& path, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& input, bool mergesErrors,
                                  const std::map<std::string, std::string>& environment, double timeout);

// runTool with no input, standard error to the null device, the inherited environment and a
// time-out of 30 s. Gives the output as UTF-8 text with leading and trailing white space and line
// breaks removed (possibly empty); nothing when the run gave nothing, its status is not 0 or the
// output is not UTF-8. Blocking, like runTool.
std::optional<std::string> runToolText(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace lumvane::simulators
