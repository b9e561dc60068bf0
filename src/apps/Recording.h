#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/SimulatorFeedsService.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "exec/AsyncLatch.h"
#include "exec/BlockingPool.h"
#include "exec/TaskGroup.h"
#include "server/PageRequest.h"
#include "simulators/Simulator.h"
#include "simulators/SimulatorScreen.h"

namespace lumvane::simulators {
class XcodeLookup;
}

namespace lumvane::apps {

// Screen recordings of the simulators: "POST /api/recording" starts the simulator tool's video
// recorder ("io" "recordVideo") for the holder's simulator and stops it; the stopped movie is kept
// for 600 s as that holder's saved movie, which "GET /api/recording" downloads. One recording per
// simulator, stopped only by whoever started it, by itself after 600 s, when its holder's session
// ends, and interrupted at quit. The registry lock guards only the two maps. Thread-safe; made
// once and shared.
class Recording final : public access::RecordingService, public std::enable_shared_from_this<Recording> {
  public:
    using Duration = std::chrono::steady_clock::duration;

    static constexpr Duration kStartWait = std::chrono::seconds(8);
    static constexpr Duration kStartPoll = std::chrono::milliseconds(100);
    static constexpr Duration kLongest = std::chrono::seconds(600);
    static constexpr Duration kEndWait = std::chrono::seconds(20);
    static constexpr Duration kKept = std::chrono::seconds(600);

    // One running recorder process.
    class Recorder {
      public:
        virtual ~Recorder() = default;
        virtual bool isRunning() const = 0;
        // The exit status, or the number of the signal that ended it; none while it runs.
        virtual std::optional<int> terminationStatus() const = 0;
        virtual void interrupt() = 0;  // SIGINT
        virtual void terminate() = 0;  // SIGTERM
        virtual void kill() = 0;       // SIGKILL to its process group
        // True when it ends within `limit` (or has ended).
        virtual asio::awaitable<bool> endedWithin(Duration limit) = 0;
    };

    struct Services {
        // Starts the simulator tool with `arguments`, its standard error written to `logPath`
        // (made here, with its folders); none when that fails. Blocking.
        std::function<std::shared_ptr<Recorder>(const std::vector<std::string>& arguments,
                                                const std::string& logPath)>
            launch;
        // The screen of simulator `udid` to record. Blocking.
        std::function<simulators::SimulatorScreen(const std::string& udid)> screen;
        // The booted simulator that `holder` sees; none when there is none.
        std::function<asio::awaitable<std::optional<simulators::Simulator>>(access::VideoHolder holder)>
            simulatorOf;
        // Waits `limit` on the continuous clock.
        std::function<asio::awaitable<void>(Duration limit)> sleep;
        const core::Clock& clock;      // borrowed; outlives this
        core::BlockingPool& blocking;  // borrowed; outlives this
        // Runs the tasks that outlive a request: the 600 s limit, the removal of saved movies, stops.
        asio::any_io_executor tasks;
    };

    // The recording shown to one holder on the page status.
    struct State {
        std::optional<std::int64_t> seconds;
        std::optional<std::string> holder;
        bool isMine = false;
        std::optional<std::string> readyID;
        bool operator==(const State&) const = default;
    };

    static std::shared_ptr<Recording> make(Services services);

    // The services of the application: the simulator tool of `xcode`, the real clocks and timers.
    static Services standardServices(
        simulators::XcodeLookup& xcode, simulators::ScreenNotes& notes,
        std::function<asio::awaitable<std::optional<simulators::Simulator>>(access::VideoHolder)> simulatorOf,
        core::BlockingPool& blocking, asio::any_io_executor tasks);

    // "POST /api/recording" with the action "start" or "stop", and "GET /api/recording".
    server::RouteResult serveStart(const server::PageRequest& request,
                                   const server::ClientConnection& connection);
    server::RouteResult serveStop(const server::PageRequest& request,
                                  const server::ClientConnection& connection);
    server::RouteResult serveDownload(const server::PageRequest& request,
                                      const server::ClientConnection& connection);
    // The same for a known holder: the start by `holderName`, the stop, the download.
    asio::awaitable<server::Answer> startFor(access::VideoHolder holder, std::string holderName,
                                             server::ReplyTerms terms);
    asio::awaitable<server::Answer> stopFor(access::VideoHolder holder, server::ReplyTerms terms);
    asio::awaitable<server::Answer> downloadFor(access::VideoHolder holder, server::ReplyTerms terms);

    // What the page status of `holder`, watching simulator `udid`, shows; none without a
    // recording to show and without a saved movie.
    std::optional<State> makeState(const access::VideoHolder& holder, const std::string& udid);

    // SIGINT to every running recorder, without waiting and without saving: the first step of
    // quitting. From then on no recorder starts, and one that was starting is interrupted as it
    // enters the registry. Later calls signal nothing again.
    void interruptAll();
    // The last step of quitting, before the tasks' executor and the blocking pool go: interrupts
    // every recording (as interruptAll), gives their limits' tasks and the stops under way up to
    // half of `limit` to save the movies, then ends the tasks that outlive requests (limits,
    // removals of saved movies, starts and stops) within the rest, and kills every recorder that
    // still runs. No recorder starts from then on. False when some task still runs.
    bool shutDown(std::chrono::milliseconds limit);

    // For the session sweep.
    std::set<access::VideoHolder> activeRecordingHolders() override;
    void stopRecordingsHeldBy(const access::VideoHolder& holder) override;

  private:
    struct Active;
    struct Finished {
        std::string id;
        core::BootTime savedAt{};
        std::string folder;
        std::string file;
    };
    using Key = std::pair<access::VideoHolder, std::string>;
    enum class Launch { started, alreadyRecorded, failed };
    enum class Entered { entered, taken, notLaunched };

    explicit Recording(Services services);

    asio::awaitable<http::Reply> start(simulators::Simulator simulator, access::VideoHolder holder,
                                       std::string holderName, server::ReplyTerms terms);
    // Runs `work` as a task of its own on the tasks' executor and gives its result, or
    // `onFailure` when it threw; the caller may stop waiting, never the work.
    template <typename T>
    asio::awaitable<T> runOwn(asio::awaitable<T> work, T onFailure);
    // The launch, then the 600 s limit's task when it started.
    asio::awaitable<Launch> launchAndWatch(std::shared_ptr<Active> recording,
                                           std::vector<std::string> arguments);
    asio::awaitable<Launch> launch(std::shared_ptr<Active> recording, std::vector<std::string> arguments);
    // Starts the recorder and enters the recording in the registry unless its simulator is taken;
    // starts none once the quit has begun. Blocking.
    Entered launchRecorder(const std::shared_ptr<Active>& recording,
                           const std::vector<std::string>& arguments, const std::string& logPath);
    asio::awaitable<void> watchLimit(std::shared_ptr<Active> recording);
    asio::awaitable<bool> stop(std::shared_ptr<Active> recording);
    asio::awaitable<bool> finish(std::shared_ptr<Active> recording);
    asio::awaitable<void> endRecorder(std::shared_ptr<Active> recording);
    void saveFinished(const std::string& file, const std::string& folder, const Key& key);
    asio::awaitable<void> removeLater(Finished saved, Key key);
    asio::awaitable<std::string> removeFolder(std::string folder);
    // The identifier of the simulator `holder` sees; none when there is none.
    asio::awaitable<std::optional<std::string>> simulatorIdOf(access::VideoHolder holder);

    // With mutex_ held.
    std::shared_ptr<Active> findActive(const access::VideoHolder& holder,
                                       const std::optional<std::string>& udid);
    std::vector<std::shared_ptr<Active>> findHeldBy(const access::VideoHolder& holder);
    const Finished* findFinished(const access::VideoHolder& holder, const std::optional<std::string>& udid);
    bool removeActive(const Active& recording);

    // Starts `task` in tasks_, on its own strand over the tasks' executor.
    void spawn(asio::awaitable<void> task);

    const Services services_;
    core::TaskGroup tasks_{"a recording task"};
    // Set by shutDown: a movie saved from then on is not removed later (the process ends first).
    std::atomic<bool> isShuttingDown_{false};
    std::mutex mutex_;
    // Guarded by mutex_.
    std::map<std::string, std::shared_ptr<Active>> active_;
    std::map<Key, Finished> finished_;
    // Taken out of active_ by a stop that has not finished yet.
    std::set<std::shared_ptr<Active>> stopping_;
    bool isInterrupted_ = false;  // the quit has begun
    // Every recorder started and not seen ended, also one whose start lost the race for its
    // simulator: shutDown ends those still running.
    std::vector<std::shared_ptr<Recorder>> launched_;
};

}  // namespace lumvane::apps
