/*
 * Runs the simulator's log tool as a child process and cuts its output into lines. start prepares
 * the child, attaches the caller's handler and launches it; the owner feeds each chunk to
 * takeLines together with the PendingLine that carries the unfinished tail from one call to the
 * next. No state is kept here, so one owner's streams can't disturb another's.
 */
#include "simulators/SimulatorLogStream.h"

#include "base/Log.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {

std::vector<std::string> SimulatorLogStream::arguments(const std::string& udid,
                                                       const std::string& predicate) {
    return {"spawn",  udid,      "log",   "stream",      "--style",
            "ndjson", "--level", "debug", "--predicate", predicate};
}

core::Result<std::shared_ptr<ChildProcess>, int> SimulatorLogStream::start(XcodeLookup& xcode,
                                                                           const std::string& udid,
                                                                           const std::string& predicate,
                                                                           Handler handler) {
    SpawnRequest request{xcode.current().simctlPath(), arguments(udid, predicate)};
    request.output = ChildStream::pipe;
    request.errors = ChildStream::null;
    auto process = ChildProcess::make(std::move(request));
    // The handler names the process weakly: the child's own thread keeps it alive while it runs.
    process->setOutputHandler(
        [weak = std::weak_ptr<ChildProcess>(process), handler = std::move(handler)](std::string_view chunk) {
            if (auto self = weak.lock())
                handler(chunk, self);
        });
    // The output handler is attached before the launch, so even the child's first bytes find it in
    // place.
    LUMVANE_TRY(process->launch());
    return process;
}

std::vector<std::string> SimulatorLogStream::takeLines(PendingLine& pending, std::string_view chunk) {
    std::vector<std::string> lines;
    while (!chunk.empty()) {
        // With "ab" pending, the chunk "c\n\nd" gives the single line "abc": the empty segment
        // between the two feeds is skipped and "d" stays pending.
        const auto feed = chunk.find('\n');
        const auto segment = chunk.substr(0, feed);
        if (!pending.isDropping)
            pending.bytes.append(segment);
        if (feed == std::string_view::npos)
            break;
        if (!pending.isDropping && !pending.bytes.empty())
            lines.push_back(std::move(pending.bytes));
        // A moved-from string has no specified content, so it is cleared before the next segment
        // is appended.
        pending.bytes.clear();
        pending.isDropping = false;
        chunk.remove_prefix(feed + 1);
    }
    // Measured once the chunk is used up, so only the unfinished rest counts; a line whose feed
    // came in this chunk has already been given.
    if (pending.bytes.size() > kLongestLine) {
        // The stream's bytes come from processes inside the simulator; a line that never ends
        // must not hold the owner's memory.
        pending.bytes.clear();
        pending.bytes.shrink_to_fit();
        pending.isDropping = true;
        core::log("dropped a simulator log line longer than 1 MiB");
    }
    return lines;
}

std::shared_ptr<ChildProcess> SimulatorLogStream::stop(Current& current) {
    current.isStopped = true;
    // The move leaves current.process empty, so a second stop gives a null pointer.
    return std::move(current.process);
}

}  // namespace lumvane::simulators
