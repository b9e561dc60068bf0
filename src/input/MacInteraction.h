#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "base/Result.h"
#include "simulators/SimulatorLogStream.h"
#include "simulators/feeds/MacInteraction.h"

namespace lumvane::input {

// Notices touches made on a simulator at the machine itself: while switched on it follows the
// simulator's log for backboardd's touch events and calls `onTouch`, at most once per 0.5 s, when
// it sees one. The feeds switch it on while a view-only holder watches and stop it for good with
// the feed. One per feed; thread-safe.
class MacInteraction final : public feeds::MacInteraction,
                             public std::enable_shared_from_this<MacInteraction> {
  public:
    using Process = std::shared_ptr<simulators::ChildProcess>;
    // Starts the log stream of the simulator with the predicate, handing each chunk of output to
    // the handler; the started process, or the launch's errno.
    using Starter = std::function<core::Result<Process, int>(
        const std::string& predicate, simulators::SimulatorLogStream::Handler handler)>;

    static constexpr std::string_view kPredicate = R"(process == "backboardd" AND category == "TouchEvents")";

    // `clock` is borrowed and must outlive the reader; `onTouch` may be called from any thread.
    static std::shared_ptr<MacInteraction> make(std::string deviceID, std::function<void()> onTouch,
                                                Starter start, const core::Clock& clock);
    // The log stream of `xcode` (borrowed, must outlive the reader).
    static Starter logStream(simulators::XcodeLookup& xcode, std::string deviceID);

    void setWatching(bool watching) override;
    void stopStream() override;

    // One chunk of the log stream's output; called on the stream's reading thread.
    void takeChunk(std::string_view chunk);

  private:
    MacInteraction(std::string deviceID, std::function<void()> onTouch, Starter start,
                   const core::Clock& clock);
    Process startStream();

    const std::string deviceID_;
    const std::function<void()> onTouch_;
    const Starter start_;
    const core::Clock& clock_;

    std::mutex mutex_;
    // Guarded by mutex_.
    simulators::SimulatorLogStream::Current stream_;
    simulators::SimulatorLogStream::PendingLine pending_;
    core::BootTime lastNoted_ = core::BootTime::min();
    core::BootTime nextStart_ = core::BootTime::min();
};

}  // namespace lumvane::input
