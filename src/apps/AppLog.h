#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/VideoHolder.h"
#include "apps/AppLogEntries.h"
#include "apps/OpenApps.h"
#include "base/Clock.h"
#include "base/Result.h"
#include "exec/TaskGroup.h"
#include "simulators/SimulatorLogStream.h"
#include "simulators/feeds/AppLog.h"

namespace lumvane::picture {
class Viewers;
}

namespace lumvane::apps {

class PollAnswer;

// The log of the app open in one feed's simulator: while anyone watches the simulator it follows
// the simulator's log stream filtered to the open app's bundle folder, keeps the newest messages
// as numbered entries and answers "GET /api/log" polls with the entries after a given number,
// parking a poll that has nothing new until entries come or 20 s pass. It notices within about
// 5 s when another app becomes the open app, and stops the stream once nobody watched for 60 s
// and nothing is parked. One per feed; thread-safe. Its lock is never held across a process
// start or interrupt, a JSON decode, a lookup or a reply.
class AppLog final : public feeds::AppLog, public std::enable_shared_from_this<AppLog> {
  public:
    using Process = std::shared_ptr<simulators::ChildProcess>;
    // Starts the log stream of simulator `udid` with the predicate, handing each chunk of output to
    // the handler; the started process, or the launch's errno.
    using Starter =
        std::function<core::Result<Process, int>(const std::string& udid, const std::string& predicate,
                                                 simulators::SimulatorLogStream::Handler handler)>;

    struct Setup {
        std::shared_ptr<picture::Viewers> viewers;  // the feed's
        std::shared_ptr<OpenApps> apps;
        Starter start;
        const core::Clock& clock;     // borrowed; outlives the log
        asio::any_io_executor tasks;  // where the open-app checks run
    };

    static constexpr core::BootTime kParkLimit = std::chrono::seconds(20);
    static constexpr core::BootTime kCheckEvery = std::chrono::seconds(5);
    static constexpr core::BootTime kIdleLimit = std::chrono::seconds(60);

    static std::shared_ptr<AppLog> make(Setup setup);

    // The stream's predicate for the app in bundle folder `bundle` (e.g. "Notes.app").
    static std::string predicate(std::string_view bundle);
    // The log stream of `xcode` (borrowed, must outlive the log).
    static Starter logStream(simulators::XcodeLookup& xcode);

    // Answers one poll of `holder` on a connection (known by its identity) for `simulator`: the
    // batch after `after` at once, or, when it may wait and has nothing new, once entries come or
    // 20 s pass; none when the poll is closed meanwhile (the connection then ends without a reply).
    asio::awaitable<std::optional<AppLogBatch>> poll(simulators::Simulator simulator,
                                                     access::VideoHolder holder, const void* connection,
                                                     std::int64_t after, bool mayWait);
    // Makes the stream follow `app` (none: nothing) of `simulator`.
    void follow(const std::optional<OpenApp>& app, const simulators::Simulator& simulator);
    // One chunk of output of `process`; called on the stream's reading thread.
    void receiveOutput(std::string_view chunk, const Process& process);

    // feeds::AppLog
    void closeAllParked() override;
    void stopFollowing() override;
    void closeParkedFor(const HolderTest& test) override;
    void dropParked(const server::ClientConnection& connection) override;
    void answerExpiredPolls() override;
    void reviewInterest(bool watched) override;
    bool joinTasks(std::chrono::milliseconds limit) override;

    // The batch a poll after `after` would get now.
    AppLogBatch batchForTest(std::int64_t after);

  private:
    struct Source {
        std::string deviceID;
        std::string bundle;
        bool operator==(const Source&) const = default;
    };
    struct Parked {
        std::shared_ptr<PollAnswer> answer;
        const void* connection = nullptr;
        std::int64_t after = 0;
        access::VideoHolder holder;
        core::BootTime parkedAt{};
    };

    explicit AppLog(Setup setup);
    static asio::awaitable<void> checkOpenApp(std::shared_ptr<AppLog> log);
    // Takes out the parked polls `picks` accepts. Requires: mutex_ held.
    std::vector<Parked> takeLocked(const std::function<bool(const Parked&)>& picks);
    // Closes the connections of the parked polls `picks` accepts, without a reply.
    void closeParked(const std::function<bool(const Parked&)>& picks);

    const Setup setup_;
    core::TaskGroup tasks_{"the app log's check"};

    std::mutex mutex_;
    // Guarded by mutex_.
    AppLogEntries entries_;
    simulators::SimulatorLogStream::Current stream_;
    std::optional<Source> source_;
    std::optional<std::string> appName_;
    simulators::SimulatorLogStream::PendingLine pending_;
    std::vector<Parked> parked_;                // oldest first
    std::optional<core::BootTime> lastWanted_;  // none: never watched
    std::optional<core::BootTime> lastCheck_;   // none: never checked
    bool isChecking_ = false;
};

}  // namespace lumvane::apps
