/*
 * Follows a simulator's log stream and turns its touch lines into calls of `onTouch_`. setWatching
 * starts or interrupts the stream's process, and the stream's handler passes output to takeChunk,
 * which cuts it into lines and looks for touches. The process, the unfinished line and both time
 * limits share one mutex, which is released before a process is launched or interrupted and before
 * the callback runs. Once the stream is marked as stopped, setWatching does nothing more.
 */
#include "input/MacInteraction.h"

#include <array>
#include <cstring>

#include "base/Log.h"

namespace lumvane::input {
namespace {

constexpr std::string_view kTouchMarker = "Digitizer token:";
constexpr std::array<std::string_view, 3> kPhaseMarkers{"; down;", "; move;", "; up;"};
constexpr core::BootTime kQuietAfterTouch = std::chrono::milliseconds(500);
// Counted from the last attempt, failed or not, so a stream that keeps dying is not launched on
// each call.
constexpr core::BootTime kRestartAfter = std::chrono::seconds(30);

// Both the token and one of the phases must be in the line; a line with the token alone is not a
// touch.
bool isTouch(std::string_view line) {
    if (line.find(kTouchMarker) == std::string_view::npos)
        return false;
    for (const auto marker : kPhaseMarkers)
        if (line.find(marker) != std::string_view::npos)
            return true;
    return false;
}

void interruptRunning(const MacInteraction::Process& process) {
    if (process && process->isRunning())
        process->interrupt();
}

}  // namespace

MacInteraction::MacInteraction(std::string deviceID, std::function<void()> onTouch, Starter start,
                               const core::Clock& clock)
    : deviceID_(std::move(deviceID)), onTouch_(std::move(onTouch)), start_(std::move(start)), clock_(clock) {}

// The constructor is private, so make_shared cannot be used. The reader must be owned by a
// shared_ptr, or weak_from_this in startStream would give an empty pointer and the handler would
// drop all output.
std::shared_ptr<MacInteraction> MacInteraction::make(std::string deviceID, std::function<void()> onTouch,
                                                     Starter start, const core::Clock& clock) {
    return std::shared_ptr<MacInteraction>(
        new MacInteraction(std::move(deviceID), std::move(onTouch), std::move(start), clock));
}

MacInteraction::Starter MacInteraction::logStream(simulators::XcodeLookup& xcode, std::string deviceID) {
    return [&xcode, deviceID = std::move(deviceID)](const std::string& predicate,
                                                    simulators::SimulatorLogStream::Handler handler) {
        return simulators::SimulatorLogStream::start(xcode, deviceID, predicate, std::move(handler));
    };
}

void MacInteraction::setWatching(bool watching) {
    const core::BootTime now = clock_.sinceBoot();
    std::unique_lock lock(mutex_);
    if (stream_.isStopped)
        return;
    if (!watching) {
        // Taken out under the lock but interrupted after it, so takeChunk is not held up. With no
        // process there is nothing to log.
        Process process = std::move(stream_.process);
        stream_.process = nullptr;
        lock.unlock();
        if (process) {
            interruptRunning(process);
            core::log("stopped reading touches on " + deviceID_ +
                      " from the Mac: no View only session watches it");
        }
        return;
    }
    if (stream_.process && stream_.process->isRunning())
        return;
    if (now < nextStart_)
        return;
    // Set before unlocking, so a second caller arriving during the launch returns above instead of
    // starting another stream. After a start at 100 s, calls before 130 s start nothing.
    nextStart_ = now + kRestartAfter;
    lock.unlock();

    Process started = startStream();
    Process old;
    lock.lock();
    // The state may have changed while unlocked. If the stream was stopped meanwhile, the new
    // process becomes `old` and is interrupted; otherwise it replaces the dead one.
    if (!stream_.isStopped) {
        old = std::move(stream_.process);
        stream_.process = started;
    } else {
        old = started;
    }
    lock.unlock();
    interruptRunning(old);
    if (started)
        core::log("reading touches on " + deviceID_ + " from the Mac itself");
}

void MacInteraction::stopStream() {
    Process process;
    {
        std::scoped_lock lock(mutex_);
        process = simulators::SimulatorLogStream::stop(stream_);
    }
    interruptRunning(process);
}

MacInteraction::Process MacInteraction::startStream() {
    // The weak pointer keeps the stream from holding the reader alive; output that arrives after
    // the reader is gone is dropped.
    auto handler = [weak = weak_from_this()](std::string_view chunk, const Process&) {
        if (const auto alive = weak.lock())
            alive->takeChunk(chunk);
    };
    auto started = start_(std::string(kPredicate), std::move(handler));
    if (!started) {
        core::log("could not read touches on " + deviceID_ +
                  " from the Mac: " + std::strerror(started.error()));
        return nullptr;
    }
    return std::move(*started);
}

void MacInteraction::takeChunk(std::string_view chunk) {
    const core::BootTime now = clock_.sinceBoot();
    {
        std::scoped_lock lock(mutex_);
        // Runs before the quiet check, because skipping a chunk would lose part of a line that
        // continues in the next one.
        const auto lines = simulators::SimulatorLogStream::takeLines(pending_, chunk);
        // The test for min() comes first, since subtracting it would overflow. After a touch noted
        // at 10.0 s, one at 10.3 s is ignored without extending the pause, and one at 10.5 s
        // counts.
        if (lastNoted_ != core::BootTime::min() && now - lastNoted_ < kQuietAfterTouch)
            return;
        bool touched = false;
        for (const auto& line : lines) {
            if (isTouch(line)) {
                touched = true;
                break;
            }
        }
        if (!touched)
            return;
        lastNoted_ = now;
    }
    // Called without the mutex, so the callback may call setWatching or stopStream without a
    // deadlock.
    onTouch_();
}

}  // namespace lumvane::input
