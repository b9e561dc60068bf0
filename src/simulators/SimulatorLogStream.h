#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "simulators/ChildProcess.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {

// Follows the unified log of one simulator live: runs the simulator tool's log stream inside the
// simulator as a long-running child and hands its output, chunk by chunk, to the owner, who cuts
// it into newline-delimited JSON lines with takeLines. Stateless; owners keep a Current each.
class SimulatorLogStream {
  public:
    // The running stream as its owner keeps it, under the owner's lock.
    struct Current {
        std::shared_ptr<ChildProcess> process;  // nothing when no stream runs
        bool isStopped = false;                 // the owner stopped following; late chunks are ignored
    };

    // The unfinished last line of a stream, kept by the owner between chunks.
    struct PendingLine {
        std::string bytes;
        // The line grew past kLongestLine without a line feed: its bytes are dropped up to the
        // next line feed.
        bool isDropping = false;
    };

    // The longest unfinished line kept; a longer one is dropped with one log line.
    static constexpr std::size_t kLongestLine = 1 << 20;

    // Called with each non-empty chunk and the child it came from (so the owner can tell a
    // stream it has replaced), on the child's own thread, in the order written.
    using Handler = std::function<void(std::string_view chunk, const std::shared_ptr<ChildProcess>& process)>;

    // Starts "simctl spawn <udid> log stream --style ndjson --level debug --predicate <predicate>"
    // of the Xcode that `xcode` finds; standard error goes to the null device. Fails with the
    // launch's errno; then no handler is ever called. Blocking while the Xcode is looked up.
    static core::Result<std::shared_ptr<ChildProcess>, int> start(XcodeLookup& xcode, const std::string& udid,
                                                                  const std::string& predicate,
                                                                  Handler handler);

    // The tool's arguments for one stream.
    static std::vector<std::string> arguments(const std::string& udid, const std::string& predicate);

    // Appends `chunk` to `pending` and gives every complete, non-empty line in order, without its
    // line feed; the unfinished rest stays pending. Called under the owner's lock.
    static std::vector<std::string> takeLines(PendingLine& pending, std::string_view chunk);

    // Marks the stream stopped and takes its process out; the owner calls it under its lock and
    // then, with the lock released, interrupts what it got back.
    static std::shared_ptr<ChildProcess> stop(Current& current);
};

}  // namespace lumvane::simulators
