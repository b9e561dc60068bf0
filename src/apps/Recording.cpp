/*
 * Records simulator screens by running the simulator tool as a child process, and keeps the
 * finished movie for its holder to download. A start makes a private folder, launches the
 * recorder, enters it in active_ and waits until its log says it has begun; a stop takes the entry
 * out, ends the recorder and moves the movie to finished_, from which a timed task later removes
 * it. The time limit, a stop request and the end of a session share that one stop, and whoever
 * removes the entry from active_ does the work. mutex_ guards the maps and lists and is released
 * before anything is awaited.
 */
#include "apps/Recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/AppRoutes.h"
#include "apps/DownloadName.h"
#include "base/Log.h"
#include "exec/Background.h"
#include "http/Replies.h"
#include "pageapi/PageGate.h"
#include "server/FileStream.h"
#include "simulators/ChildProcess.h"
#include "simulators/FileHelpers.h"
#include "simulators/ProcessEnd.h"
#include "simulators/Xcode.h"
#include "texts/EnvironmentTexts.h"

namespace lumvane::apps {

// One recording from its start to its end, shared by the start, the limit's task and the stops.
// Its folder holds both the movie and the tool's log, so removing the folder clears up everything
// it wrote.
struct Recording::Active {
    std::string id;
    access::VideoHolder holder;
    std::string holderName;
    simulators::Simulator simulator;
    std::string folder;
    std::string file;
    // Null until launchRecorder sets it, which happens before the recording is entered in active_.
    std::shared_ptr<Recorder> recorder;
    // The wall time goes into the movie's file name; the time since boot below measures durations,
    // so a change of the wall clock does not distort them.
    core::WallTime since;
    core::BootTime started{};
    // Opens once the stop that took it out of the registry has finished; `wasSaved` is set before.
    core::AsyncLatch finished;
    bool wasSaved = false;
    // The recorder was asked to end with SIGINT, by a stop or the quit; it is asked so only once,
    // since a second interrupt could cut its movie's finishing short. Guarded by the registry's lock.
    bool isInterrupted = false;
};

namespace {

namespace fs = std::filesystem;

// The name while recording; finish renames the movie to its download name in the same folder.
constexpr char kMovieName[] = "recording.mov";

// The simulator tool run as a child of its own, its output (standard error too) in a log file.
class ToolRecorder final : public Recording::Recorder {
  public:
    static std::shared_ptr<Recording::Recorder> launch(const std::string& simctl,
                                                       const std::vector<std::string>& arguments,
                                                       const std::string& logPath) {
        // Made before the child, so that a log that cannot be created means no recorder is started
        // at all.
        auto log = simulators::createPrivateFile(logPath);
        if (!log)
            return nullptr;
        auto process = simulators::ChildProcess::make(simulators::SpawnRequest{
            .path = simctl,
            .arguments = arguments,
            .input = simulators::ChildStream::null,
            .output = simulators::ChildStream::pipe,
            .errors = simulators::ChildStream::output,
        });
        // The output handler shares ownership of the log's descriptor, which therefore stays open
        // for as long as the handler exists.
        auto shared = std::make_shared<core::UniqueFd>(std::move(*log));
        process->setOutputHandler([shared](std::string_view chunk) {
            while (!chunk.empty()) {
                // write may take fewer bytes than offered: if 60 of 100 are written, the loop goes
                // on with the remaining 40.
                const ssize_t written = ::write(shared->get(), chunk.data(), chunk.size());
                if (written <= 0)
                    return;
                chunk.remove_prefix(static_cast<std::size_t>(written));
            }
        });
        // Set up before the launch, so that it is already in place when a child ends straight
        // away.
        auto end = simulators::ProcessEnd::make(*process);
        if (!process->launch())
            return nullptr;
        return std::shared_ptr<Recording::Recorder>(new ToolRecorder(std::move(process), std::move(end)));
    }

    bool isRunning() const override { return process_->isRunning(); }
    std::optional<int> terminationStatus() const override { return process_->terminationStatus(); }
    void interrupt() override { process_->interrupt(); }
    void terminate() override { process_->terminate(); }
    // Signals the process group rather than the child alone, which also reaches what the tool
    // itself started.
    void kill() override { process_->killGroup(); }
    asio::awaitable<bool> endedWithin(Recording::Duration limit) override {
        co_return co_await end_->endedWithin(limit);
    }

  private:
    ToolRecorder(std::shared_ptr<simulators::ChildProcess> process,
                 std::shared_ptr<simulators::ProcessEnd> end)
        : process_(std::move(process)), end_(std::move(end)) {}

    const std::shared_ptr<simulators::ChildProcess> process_;
    const std::shared_ptr<simulators::ProcessEnd> end_;
};

http::RefusalReply plainRefusal(http::HTTPStatus status, http::WebText message) {
    return http::RefusalReply{status, std::move(message), {}};
}

http::RefusalReply alreadyRecorded() {
    return plainRefusal(http::HTTPStatus::conflict,
                        http::WebText::key("server_msg_simulator_already_being_recorded"));
}

// Reads the whole log afresh at each call. A log that is missing or still empty gives an empty
// text, hence false.
bool logSaysStarted(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str().find("Recording started") != std::string::npos;
}

// A folder that only this user can enter, holding the empty movie file the recorder writes over:
// made here with mode 0600, the movie keeps that mode. Nothing when either cannot be made.
std::optional<std::string> makeRecordingFolder() {
    auto folder = simulators::makePrivateTemporaryFolder("lumvane-recording");
    if (!folder)
        return std::nullopt;
    // The movie file exists before the recorder runs, so its mere existence proves nothing; finish
    // checks its size instead. If it cannot be made, the new folder is removed again.
    if (!simulators::createPrivateFile(*folder + "/" + kMovieName)) {
        simulators::removeItemLogging(*folder);
        return std::nullopt;
    }
    return folder;
}

// Fractions are cut off, not rounded: 59.9 s counts as 59.
std::int64_t wholeSeconds(core::BootTime elapsed) {
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace

Recording::Recording(Services services) : services_(std::move(services)) {}

// The registry has to live in a shared_ptr, since its tasks keep it alive through
// shared_from_this.
std::shared_ptr<Recording> Recording::make(Services services) {
    return std::shared_ptr<Recording>(new Recording(std::move(services)));
}

// Builds the services used outside of tests or other setups that supply their own. xcode and notes
// are captured by reference and must outlive the registry made from the result.
Recording::Services Recording::standardServices(
    simulators::XcodeLookup& xcode, simulators::ScreenNotes& notes,
    std::function<asio::awaitable<std::optional<simulators::Simulator>>(access::VideoHolder)> simulatorOf,
    core::BlockingPool& blocking, asio::any_io_executor tasks) {
    return Services{
        .launch =
            [&xcode](const std::vector<std::string>& arguments, const std::string& logPath) {
                // The tool's path is looked up at each launch, so a change of the current Xcode
                // applies to the next recording.
                return ToolRecorder::launch(xcode.current().simctlPath(), arguments, logPath);
            },
        .screen =
            [&xcode, &notes](const std::string& udid) {
                return simulators::SimulatorScreen::current(udid, notes, xcode);
            },
        .simulatorOf = std::move(simulatorOf),
        .sleep = [](Duration limit) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, limit);
            co_await timer.async_wait(asio::use_awaitable);
        },
        .clock = core::Clock::system(),
        .blocking = blocking,
        .tasks = std::move(tasks),
    };
}

server::RouteResult Recording::serveStart(const server::PageRequest& request,
                                          const server::ClientConnection& connection) {
    // The cast is unchecked: the route must sit behind the page gate, whose admission is a
    // GateAdmission.
    const auto& admission = static_cast<const pageapi::GateAdmission&>(*request.admission);
    return startFor(admission.holder, admission.admitted.access.name, server::ReplyTerms(connection));
}

asio::awaitable<server::Answer> Recording::startFor(access::VideoHolder holder, std::string holderName,
                                                    server::ReplyTerms terms) {
    // Holds the registry across the waits below, as the caller may let go of it meanwhile.
    const auto self = shared_from_this();
    const auto simulator = co_await services_.simulatorOf(holder);
    if (!simulator)
        co_return terms.refusal(http::RefusalReply::noSimulator());
    co_return co_await start(*simulator, std::move(holder), std::move(holderName), std::move(terms));
}

// Prepares everything a recorder needs, then leaves the launch to a task of its own. Refuses with
// a conflict when the simulator is already being recorded, and with a server error when the folder
// or the recorder fails.
asio::awaitable<http::Reply> Recording::start(simulators::Simulator simulator, access::VideoHolder holder,
                                              std::string holderName, server::ReplyTerms terms) {
    {
        // An early check that spares the work of preparing. It does not reserve the simulator: two
        // starts can both pass it, and launchRecorder decides between them under the lock.
        std::scoped_lock lock(mutex_);
        if (active_.contains(simulator.identifier))
            co_return terms.refusal(alreadyRecorded());
    }
    auto recording = std::make_shared<Active>();
    recording->id = simulators::randomUuidText();
    recording->holder = std::move(holder);
    recording->holderName = std::move(holderName);
    recording->simulator = simulator;
    // Asking for the screen and making the folder can block, so both run on the blocking pool
    // instead of the route's executor.
    auto ask = [screen = services_.screen, udid = simulator.identifier] { return screen(udid); };
    const auto screen = co_await core::inBackground(services_.blocking, std::move(ask));
    const auto folder = co_await core::inBackground(services_.blocking, makeRecordingFolder);
    if (!folder) {
        core::log("recording of " + simulator.name + " did not start: no private folder");
        co_return terms.refusal(plainRefusal(http::HTTPStatus::internalServerError,
                                             texts::server_msg_recording_could_not_be(simulator.name)));
    }
    recording->folder = *folder;
    recording->file = recording->folder + "/" + kMovieName;
    // --force is needed because makeRecordingFolder has already created the movie file, and the
    // tool will not write over an existing file without it.
    std::vector<std::string> arguments{"io", simulator.identifier, "recordVideo", "--force"};
    // The display is named just where there is a choice; otherwise the tool uses its default.
    if (screen.isOneOfSeveral)
        arguments.push_back("--display=" + std::to_string(screen.number));
    arguments.push_back(recording->file);
    // Both times are taken before the launch, so the length shown and logged includes the
    // recorder's start.
    recording->since = services_.clock.now();
    recording->started = services_.clock.sinceBoot();
    // The launch runs as a task of its own: a route task cancelled by a server restart stops
    // waiting for it, never leaves it half done.
    const Launch result = co_await runOwn(launchAndWatch(recording, std::move(arguments)), Launch::failed);
    if (result == Launch::started)
        co_return doneReply(terms);
    if (result == Launch::alreadyRecorded)
        co_return terms.refusal(alreadyRecorded());
    core::log("recording of " + simulator.name + " did not start");
    co_return terms.refusal(plainRefusal(http::HTTPStatus::internalServerError,
                                         texts::server_msg_recording_could_not_be(simulator.name)));
}

// Runs work as a task that does not depend on its caller and waits for its result. Work that
// throws a standard exception is logged and gives onFailure, so for a stop it reads as "not saved"
// and for a start as "failed".
template <typename T>
asio::awaitable<T> Recording::runOwn(asio::awaitable<T> work, T onFailure) {
    struct Outcome {
        explicit Outcome(T initial) : value(initial) {}
        core::AsyncLatch ended;
        T value;
    };
    // Shared between the task and the waiter, because a cancelled waiter may be gone before the
    // task writes its result.
    auto outcome = std::make_shared<Outcome>(onFailure);
    // `self` keeps the registry alive for as long as the work runs.
    auto run = [](std::shared_ptr<Recording> self, asio::awaitable<T> work,
                  std::shared_ptr<Outcome> outcome) -> asio::awaitable<void> {
        [[maybe_unused]] const auto held = std::move(self);
        try {
            // The value is stored before the latch opens, so a waiter that wakes reads the final
            // one.
            outcome->value = co_await std::move(work);
        } catch (const std::exception& error) {
            core::log(std::string("a recording's start or stop failed: ") + error.what());
        }
        outcome->ended.open();
    };
    // The lambda captures nothing: its arguments live in the coroutine's own frame and outlast
    // this function.
    spawn(run(shared_from_this(), std::move(work), outcome));
    co_await outcome->ended.wait();
    co_return outcome->value;
}

// Starts the limit's task for a recording that has really begun. Without that task, a recording
// nobody stops would run on, and one whose recorder ends by itself would not be saved.
asio::awaitable<Recording::Launch> Recording::launchAndWatch(std::shared_ptr<Active> recording,
                                                             std::vector<std::string> arguments) {
    const Launch result = co_await launch(recording, std::move(arguments));
    if (result == Launch::started) {
        core::log("recording " + recording->simulator.name + " for " + recording->holderName);
        spawn(watchLimit(recording));
    }
    co_return result;
}

// Launches the recorder and polls its log until it reports the start, the recorder ends or
// kStartWait is over. On each way to a failure the folder is removed here, unless a stop has taken
// the recording over and clears it up itself.
asio::awaitable<Recording::Launch> Recording::launch(std::shared_ptr<Active> recording,
                                                     std::vector<std::string> arguments) {
    const std::string logPath = recording->folder + "/simctl.txt";
    auto run = [self = shared_from_this(), recording, arguments = std::move(arguments), logPath] {
        return self->launchRecorder(recording, arguments, logPath);
    };
    // Launching uses the pool's Tool lane, while the short file reads below use the default one.
    const Entered entered =
        co_await core::inBackground(services_.blocking, std::move(run), core::BlockingPool::Lane::Tool);
    if (entered == Entered::notLaunched) {
        co_await removeFolder(recording->folder);
        co_return Launch::failed;
    }
    if (entered == Entered::taken) {
        // Ended as a stop ends a recorder, and its folder removed only once it has ended.
        co_await endRecorder(recording);
        co_await removeFolder(recording->folder);
        co_return Launch::alreadyRecorded;
    }
    // Counted from after the launch, so time spent waiting for a pool thread does not shorten the
    // wait.
    const auto deadline = services_.clock.sinceBoot() + kStartWait;
    bool hasStarted = false;
    for (;;) {
        auto read = [logPath] { return logSaysStarted(logPath); };
        const bool says = co_await core::inBackground(services_.blocking, std::move(read));
        if (says || !recording->recorder->isRunning()) {
            // The recorder may have written its line and ended between the first read and the
            // check that it runs, so the log is read once more before deciding. One that has begun
            // and already ended still counts as started; the limit's task then saves or discards
            // it.
            auto again = [logPath] { return logSaysStarted(logPath); };
            hasStarted = co_await core::inBackground(services_.blocking, std::move(again));
            break;
        }
        if (services_.clock.sinceBoot() >= deadline)
            break;
        co_await services_.sleep(kStartPoll);
    }
    if (hasStarted)
        co_return Launch::started;
    bool wasRemoved = false;
    {
        // Removing the entry settles who cleans up. If a stop has already taken it, that stop ends
        // the recorder, removes the folder and opens the latch, and doing so here too would repeat
        // its work.
        std::scoped_lock lock(mutex_);
        wasRemoved = removeActive(*recording);
    }
    if (!wasRemoved)
        co_return Launch::failed;
    if (recording->recorder->isRunning()) {
        // There is no movie to finish here, so the recorder is terminated directly instead of
        // being interrupted first.
        recording->recorder->terminate();
        if (!co_await recording->recorder->endedWithin(kEndWait)) {
            recording->recorder->kill();
            co_await recording->recorder->endedWithin(kEndWait);
        }
    }
    co_await removeFolder(recording->folder);
    // A stop that looked for it meanwhile (the end of its holder's session) waits for this.
    recording->wasSaved = false;
    // Opened after wasSaved is set and the folder is gone, since waiting stops read wasSaved as
    // soon as they wake.
    recording->finished.open();
    co_return Launch::failed;
}

// Runs on a pool thread and does the launch and the entry in the registry. Returns notLaunched
// when a quit has begun or the tool fails to start, taken when another recording of the simulator
// was entered first, and entered otherwise. With taken the recorder is running and launch has to
// end it.
Recording::Entered Recording::launchRecorder(const std::shared_ptr<Active>& recording,
                                             const std::vector<std::string>& arguments,
                                             const std::string& logPath) {
    {
        // Spares a launch once the quit has begun. The lock is let go before launching, so that a
        // slow start does not hold up the other users of the registry.
        std::scoped_lock lock(mutex_);
        if (isInterrupted_ || isShuttingDown_)
            return Entered::notLaunched;
    }
    auto recorder = services_.launch(arguments, logPath);
    if (!recorder)
        return Entered::notLaunched;
    // The recorder is entered in the same step as the quit's flags are read: a quit that lands
    // while it starts either finds it in the registry or is seen here, so no recorder outlives it.
    std::scoped_lock lock(mutex_);
    recording->recorder = recorder;
    // Recorders that have ended are dropped here, which keeps the list from growing with each
    // recording.
    std::erase_if(launched_, [](const auto& launched) { return !launched->isRunning(); });
    // Listed even if the simulator turns out to be taken, so that shutDown can kill this recorder
    // as well.
    launched_.push_back(recorder);
    // The interrupt is marked as sent before the lock is released, so endRecorder does not send a
    // second one. The recording is still entered, and launch sees how its recorder ended.
    if (isInterrupted_ || isShuttingDown_) {
        recording->isInterrupted = true;
        recorder->interrupt();
    }
    // The deciding check for one recording per simulator; of two starts that passed the early
    // check, the later one to arrive here loses.
    if (active_.contains(recording->simulator.identifier))
        return Entered::taken;
    active_[recording->simulator.identifier] = recording;
    return Entered::entered;
}

asio::awaitable<void> Recording::watchLimit(std::shared_ptr<Active> recording) {
    const auto self = shared_from_this();
    // The end of quitting ends this wait at once; the recorder was interrupted just before.
    co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
    // Returns at the limit or as soon as the recorder ends by itself. Both lead to stop, which for
    // a recording already taken merely waits for the other stop.
    co_await recording->recorder->endedWithin(kLongest);
    co_await stop(recording);
}

// Ends the recorder in steps of growing force: interrupt, terminate, kill. An interrupt lets the
// tool complete its movie, so it comes first; with each step waiting up to kEndWait, the whole
// takes about three times that at the longest.
asio::awaitable<void> Recording::endRecorder(std::shared_ptr<Active> recording) {
    auto& recorder = *recording->recorder;
    if (!recorder.isRunning())
        co_return;
    bool wasInterrupted = false;
    {
        // Reading and setting the mark in one step under the lock lets one caller send the
        // interrupt, even when interruptAll runs at the same moment.
        std::scoped_lock lock(mutex_);
        wasInterrupted = std::exchange(recording->isInterrupted, true);
    }
    if (!wasInterrupted)
        recorder.interrupt();
    if (co_await recorder.endedWithin(kEndWait))
        co_return;
    recorder.terminate();
    if (co_await recorder.endedWithin(kEndWait))
        co_return;
    // A recorder deaf to both ends with everything it started.
    recorder.kill();
    co_await recorder.endedWithin(kEndWait);
}

// Ends and saves a recording once, however many callers ask for it. The caller that removes it
// from active_ does the work; the others wait for the latch and return the same result.
asio::awaitable<bool> Recording::stop(std::shared_ptr<Active> recording) {
    bool wasRemoved = false;
    {
        std::scoped_lock lock(mutex_);
        wasRemoved = removeActive(*recording);
        // Moved from active_ to stopping_ under one lock, so shutDown finds the recording in one
        // of the two and can wait for it.
        if (wasRemoved)
            stopping_.insert(recording);
    }
    if (!wasRemoved) {
        // Another stop took it: its outcome is this one's too.
        co_await recording->finished.wait();
        co_return recording->wasSaved;
    }
    co_await endRecorder(recording);
    recording->wasSaved = co_await finish(recording);
    {
        std::scoped_lock lock(mutex_);
        stopping_.erase(recording);
    }
    // Opened last: by now wasSaved holds the result and the recording has left stopping_.
    recording->finished.open();
    co_return recording->wasSaved;
}

// Decides whether the ended recorder left a usable movie. If so, the movie gets its download name
// and is entered in finished_; if not, the folder is removed and the result is false.
asio::awaitable<bool> Recording::finish(std::shared_ptr<Active> recording) {
    const auto seconds = wholeSeconds(services_.clock.sinceBoot() - recording->started);
    const auto& name = recording->simulator.name;
    const auto status = recording->recorder->terminationStatus();
    auto size = [file = recording->file] {
        std::error_code error;
        const auto bytes = fs::file_size(file, error);
        // A size that cannot be read counts as 0, which the check below treats as a failure.
        return error ? std::uintmax_t{0} : bytes;
    };
    const auto bytes = co_await core::inBackground(services_.blocking, std::move(size));
    // An absent status also differs from 0, so a recorder without an exit status fails. The size
    // check catches the empty file that was made before the recorder ran.
    if (recording->recorder->isRunning() || status != 0 || bytes < 1) {
        co_await removeFolder(recording->folder);
        core::log("recording of " + name + " failed after " + std::to_string(seconds) + " s");
        co_return false;
    }
    const std::string target = recording->folder + "/" + downloadFileName(name, recording->since, "mov");
    auto move = [from = recording->file, target]() -> std::string {
        std::error_code error;
        // Source and target share a folder, so this is a plain rename without copying, and the
        // file keeps its mode.
        fs::rename(from, target, error);
        return error ? error.message() : std::string();
    };
    const auto moveError = co_await core::inBackground(services_.blocking, std::move(move));
    if (!moveError.empty()) {
        co_await removeFolder(recording->folder);
        core::log("recording of " + name + " could not be saved: " + moveError);
        co_return false;
    }
    saveFinished(target, recording->folder, Key{recording->holder, recording->simulator.identifier});
    core::log("recording of " + name + " saved: " + std::to_string(seconds) + " s, " +
              std::to_string(bytes / 1024) + " KB");
    co_return true;
}

// Keeps one movie for each pair of holder and simulator. A newer movie replaces the older in the
// map, and the older one's folder is then removed by a task, so the lock is not held during file
// work.
void Recording::saveFinished(const std::string& file, const std::string& folder, const Key& key) {
    // The random id tells this movie from a later one under the same key, which removeLater relies
    // on.
    Finished saved{simulators::randomUuidText(), services_.clock.sinceBoot(), folder, file};
    std::optional<Finished> older;
    {
        std::scoped_lock lock(mutex_);
        if (const auto found = finished_.find(key); found != finished_.end())
            older = found->second;
        finished_[key] = saved;
    }
    if (isShuttingDown_)
        return;
    if (older)
        spawn([](std::shared_ptr<Recording> self, std::string folder) -> asio::awaitable<void> {
            co_await self->removeFolder(std::move(folder));
        }(shared_from_this(), older->folder));
    spawn(removeLater(std::move(saved), key));
}

// Removes a kept movie after kKept. A movie replaced meanwhile still has its task, hence the
// comparison of ids: with 600 s, if A is saved at 0 s and B replaces it at 100 s, A's task at 600
// s leaves B's entry alone and B's own task erases it at 700 s.
asio::awaitable<void> Recording::removeLater(Finished saved, Key key) {
    auto self = shared_from_this();
    // A spawned coroutine accepts terminal cancellation alone by default; this lets a total one
    // end the long sleep too.
    co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
    co_await services_.sleep(kKept);
    {
        std::scoped_lock lock(mutex_);
        if (const auto found = finished_.find(key); found != finished_.end() && found->second.id == saved.id)
            finished_.erase(found);
    }
    // Comes after the entry is erased, so that a new download no longer finds the path. One
    // already streaming has the file open and can read on.
    co_await removeFolder(saved.folder);
}

// Removes the folder with its movie and log on the blocking pool. Errors are ignored, and a folder
// that is already gone is no error.
asio::awaitable<std::string> Recording::removeFolder(std::string folder) {
    const auto self = shared_from_this();
    auto remove = [folder] {
        std::error_code error;
        fs::remove_all(folder, error);
        return folder;
    };
    co_return co_await core::inBackground(services_.blocking, std::move(remove));
}

// None when the holder has no simulator; findActive and findFinished then search by holder alone.
asio::awaitable<std::optional<std::string>> Recording::simulatorIdOf(access::VideoHolder holder) {
    const auto simulator = co_await services_.simulatorOf(std::move(holder));
    co_return simulator ? std::optional(simulator->identifier) : std::nullopt;
}

server::RouteResult Recording::serveStop(const server::PageRequest& request,
                                         const server::ClientConnection& connection) {
    return stopFor(holderOf(request), server::ReplyTerms(connection));
}

// Stops the holder's recording, or answers done if it has ended already and its movie is kept, as
// after the time limit. With neither, the holder is told that only whoever started a recording can
// stop it.
asio::awaitable<server::Answer> Recording::stopFor(access::VideoHolder holder, server::ReplyTerms terms) {
    const auto self = shared_from_this();
    const auto udid = co_await simulatorIdOf(holder);
    std::shared_ptr<Active> candidate;
    bool hasSaved = false;
    {
        // Both lookups share one lock, so a recording cannot change places between them. The
        // pointer from findFinished is just compared with null and not kept.
        std::scoped_lock lock(mutex_);
        candidate = findActive(holder, udid);
        hasSaved = !candidate && findFinished(holder, udid) != nullptr;
    }
    if (!candidate) {
        if (hasSaved)
            co_return doneReply(terms);
        co_return terms.refusal(plainRefusal(
            http::HTTPStatus::conflict, http::WebText::key("server_msg_only_whoever_started_recording")));
    }
    // A movie of this recording that was not saved is a failure, whatever older movie is kept. The
    // stop runs as a task of its own, so that it ends and saves also when this route task is
    // cancelled.
    if (co_await runOwn(stop(candidate), false))
        co_return doneReply(terms);
    co_return terms.refusal(plainRefusal(http::HTTPStatus::internalServerError,
                                         http::WebText::key("server_msg_recording_could_not_be_2")));
}

server::RouteResult Recording::serveDownload(const server::PageRequest& request,
                                             const server::ClientConnection& connection) {
    return downloadFor(holderOf(request), server::ReplyTerms(connection));
}

// Streams the holder's kept movie. A movie that is not in the map and one that cannot be opened
// get the same "not found" reply.
asio::awaitable<server::Answer> Recording::downloadFor(access::VideoHolder holder, server::ReplyTerms terms) {
    const auto self = shared_from_this();
    const auto udid = co_await simulatorIdOf(holder);
    std::optional<std::string> file;
    {
        std::scoped_lock lock(mutex_);
        if (const auto* found = findFinished(holder, udid))
            file = found->file;
    }
    const auto missing = plainRefusal(http::HTTPStatus::notFound,
                                      http::WebText::key("server_msg_there_no_recording_download"));
    if (!file)
        co_return terms.refusal(missing);
    // The movie is streamed from the open file, a few pieces at a time: it may be hundreds of MB.
    auto open = [path = *file]() -> std::optional<std::pair<core::UniqueFd, std::uint64_t>> {
        // O_NOFOLLOW refuses a symbolic link in the movie's place, and O_CLOEXEC keeps the
        // descriptor out of programs started meanwhile.
        core::UniqueFd movie(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        // Type and size are read from the open descriptor, so they belong to the very file that is
        // streamed even if its path is removed.
        if (!movie || ::fstat(movie.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::nullopt;
        return std::pair(std::move(movie), static_cast<std::uint64_t>(status.st_size));
    };
    auto opened = co_await core::inBackground(services_.blocking, std::move(open));
    if (!opened)
        co_return terms.refusal(missing);
    std::vector<std::string> lines{"Content-Type: video/quicktime", "Cache-Control: no-store"};
    for (auto& line : http::securityHeaderLines(terms.policy))
        lines.push_back(std::move(line));
    lines.push_back(contentDispositionHeader(fs::path(*file).filename().string()));
    // The length promised here is the same number passed to the stream below; the two have to
    // agree for the connection to be used again.
    lines.push_back("Content-Length: " + std::to_string(opened->second));
    lines.push_back("Connection: keep-alive");
    co_return server::fileReplyStream(http::composeHead(http::HTTPStatus::ok, lines),
                                      std::move(opened->first), opened->second, services_.blocking);
}

// What a page shows about recording: one running on this simulator, whoever holds it, comes before
// the holder's own on another simulator. A kept movie is reported beside it through readyID, and
// with neither there is no state.
std::optional<Recording::State> Recording::makeState(const access::VideoHolder& holder,
                                                     const std::string& udid) {
    std::scoped_lock lock(mutex_);
    // Points into finished_, so it is used only while the lock is held.
    const Finished* ready = findFinished(holder, udid);
    std::shared_ptr<Active> shown;
    if (const auto found = active_.find(udid); found != active_.end())
        shown = found->second;
    else if (const auto held = findHeldBy(holder); !held.empty())
        shown = held.front();
    if (!shown && !ready)
        return std::nullopt;
    State state;
    if (ready)
        state.readyID = ready->id;
    if (shown) {
        state.seconds = wholeSeconds(services_.clock.sinceBoot() - shown->started);
        state.holder = shown->holderName;
        state.isMine = shown->holder == holder;
    }
    return state;
}

// Asks the running recorders to end and returns without waiting; the limit's tasks save the movies
// as the recorders end. Setting isInterrupted_ under the same lock covers a launch under way,
// which launchRecorder then refuses or interrupts itself.
void Recording::interruptAll() {
    std::vector<std::shared_ptr<Active>> running;
    {
        std::scoped_lock lock(mutex_);
        isInterrupted_ = true;
        for (const auto& [udid, recording] : active_) {
            if (recording->recorder && !std::exchange(recording->isInterrupted, true))
                running.push_back(recording);
        }
    }
    // Signalled after the lock is released; the marks set above already keep others from
    // interrupting these again.
    for (const auto& recording : running) {
        if (recording->recorder->isRunning())
            recording->recorder->interrupt();
    }
}

// Ends the registry within about the given limit, split in parts: with 8000 ms, recordings get
// until 4000 ms to be saved, and the tasks are then shut down with two allowances of 2000 ms.
// Blocks its thread, and returns what the task shutdown reports.
bool Recording::shutDown(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<Active>> running;
    {
        std::scoped_lock lock(mutex_);
        // A movie saved from now on is not removed 600 s later: that would only hold the end up.
        isShuttingDown_ = true;
        for (const auto& [udid, recording] : active_)
            running.push_back(recording);
        // Recordings being stopped have left active_ but may still be saving, so they are waited
        // for too.
        running.insert(running.end(), stopping_.begin(), stopping_.end());
    }
    // Each recording ends as at quit, interrupted and saved by its limit's task as its recorder
    // ends; those, and the stops under way, get the first half of the time.
    interruptAll();
    for (const auto& recording : running) {
        // The waits share one deadline: time used by one recording is lost to the next, and once
        // it has passed the rest are not waited for.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - limit / 2 - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !recording->finished.waitBlocking(left))
            break;
    }
    const bool ended = tasks_.shutdown(limit / 4, limit / 4);
    // Nothing of the registry is left to end a recorder that still runs: it ends with everything
    // it started, so that no child outlives the application, and the registry is left empty.
    std::vector<std::shared_ptr<Recorder>> launched;
    {
        std::scoped_lock lock(mutex_);
        // Taken out under the lock and killed outside it. This list also covers recorders that
        // were refused as taken or are in no map any more.
        launched.swap(launched_);
        active_.clear();
        stopping_.clear();
    }
    for (const auto& recorder : launched) {
        if (recorder->isRunning())
            recorder->kill();
    }
    return ended;
}

// tasks_ keeps track of what is started here, which is how shutDown can end it.
void Recording::spawn(asio::awaitable<void> task) {
    tasks_.spawnStranded(services_.tasks, std::move(task));
}

// A holder with several recordings appears once, as the result is a set.
std::set<access::VideoHolder> Recording::activeRecordingHolders() {
    std::scoped_lock lock(mutex_);
    std::set<access::VideoHolder> holders;
    for (const auto& [udid, recording] : active_)
        holders.insert(recording->holder);
    return holders;
}

// Returns at once; the stops run in a task, one after another. A recording that another stop has
// already taken is simply waited for there.
void Recording::stopRecordingsHeldBy(const access::VideoHolder& holder) {
    std::vector<std::shared_ptr<Active>> held;
    {
        std::scoped_lock lock(mutex_);
        held = findHeldBy(holder);
    }
    if (held.empty())
        return;
    auto stopEach = [](std::shared_ptr<Recording> self,
                       std::vector<std::shared_ptr<Active>> held) -> asio::awaitable<void> {
        for (auto& recording : held)
            co_await self->stop(recording);
    };
    spawn(stopEach(shared_from_this(), std::move(held)));
}

// The caller must hold mutex_. The holder's recording on the given simulator comes first;
// otherwise the first one it holds anywhere, so a stop still works after the holder has moved to
// another simulator.
std::shared_ptr<Recording::Active> Recording::findActive(const access::VideoHolder& holder,
                                                         const std::optional<std::string>& udid) {
    if (udid) {
        if (const auto found = active_.find(*udid); found != active_.end() && found->second->holder == holder)
            return found->second;
    }
    const auto held = findHeldBy(holder);
    return held.empty() ? nullptr : held.front();
}

// The caller must hold mutex_. The order is that of active_, not of the recordings' start.
std::vector<std::shared_ptr<Recording::Active>> Recording::findHeldBy(const access::VideoHolder& holder) {
    std::vector<std::shared_ptr<Active>> held;
    for (const auto& [udid, recording] : active_) {
        if (recording->holder == holder)
            held.push_back(recording);
    }
    return held;
}

// The caller must hold mutex_ for as long as it uses the pointer. Without a movie for the given
// simulator, the holder's most recently saved one is returned, or null if there is none.
const Recording::Finished* Recording::findFinished(const access::VideoHolder& holder,
                                                   const std::optional<std::string>& udid) {
    if (udid) {
        if (const auto found = finished_.find(Key{holder, *udid}); found != finished_.end())
            return &found->second;
    }
    const Finished* newest = nullptr;
    for (const auto& [key, saved] : finished_) {
        if (key.first == holder && (!newest || saved.savedAt > newest->savedAt))
            newest = &saved;
    }
    return newest;
}

// The caller must hold mutex_. Comparing ids as well as the simulator matters when a stop comes
// late: if recording A has ended and B now runs on the same simulator, A's stop gets false and
// leaves B in place.
bool Recording::removeActive(const Active& recording) {
    const auto found = active_.find(recording.simulator.identifier);
    if (found == active_.end() || found->second->id != recording.id)
        return false;
    active_.erase(found);
    return true;
}

}  // namespace lumvane::apps
