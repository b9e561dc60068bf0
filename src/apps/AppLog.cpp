/*
 * Couples one simulator's log stream to waiting polls: chunks of output become lines, lines become
 * numbered entries, and new entries answer the polls parked for them. A poll first points the
 * stream at the open app, then returns a batch or parks an answer that is settled later by new
 * output, by expiry or by a close. The entries, the stream, its source and the parked polls share
 * one mutex. Methods change them under it, carry out in locals what must be interrupted or
 * answered, and act after unlocking; state that may have changed in between is checked again.
 */
#include "apps/AppLog.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "base/Log.h"
#include "exec/AsyncLatch.h"
#include "picture/Viewers.h"

namespace lumvane::apps {

// The one answer of a poll: the batch, or none when the poll is closed without one. The first
// outcome counts. Thread-safe.
class PollAnswer {
  public:
    void reply(const AppLogBatch& batch) { settle(batch); }
    void close() { settle(std::nullopt); }

    // Requires: the caller keeps this answer alive while it waits.
    asio::awaitable<std::optional<AppLogBatch>> wait() {
        // The latch opens only after the outcome is stored, so the batch is final here. It is
        // moved out, which means an answer serves a single waiter.
        co_await settled_.wait();
        std::scoped_lock lock(mutex_);
        co_return std::move(batch_);
    }

  private:
    void settle(std::optional<AppLogBatch> batch) {
        {
            std::scoped_lock lock(mutex_);
            if (isSettled_)
                return;
            isSettled_ = true;
            batch_ = std::move(batch);
        }
        // Opened after the lock is released, so a waiter that resumes at once can take mutex_
        // itself.
        settled_.open();
    }

    std::mutex mutex_;
    // Guarded by mutex_.
    bool isSettled_ = false;
    std::optional<AppLogBatch> batch_;
    core::AsyncLatch settled_;
};

namespace {

// Accepts null, so callers can pass on whatever they took out of the stream without testing it.
void interrupt(const AppLog::Process& process) {
    if (process && process->isRunning())
        process->interrupt();
}

}  // namespace

// The constructor is private, which rules out std::make_shared. Shared ownership is required,
// because follow and reviewInterest call weak_from_this and shared_from_this.
std::shared_ptr<AppLog> AppLog::make(Setup setup) {
    return std::shared_ptr<AppLog>(new AppLog(std::move(setup)));
}

AppLog::AppLog(Setup setup) : setup_(std::move(setup)) {}

std::string AppLog::predicate(std::string_view bundle) {
    std::string escaped;
    for (const char c : bundle) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "processImagePath CONTAINS \"/" + escaped + "/\" AND senderImagePath CONTAINS \"/" + escaped +
           "/\"";
}

AppLog::Starter AppLog::logStream(simulators::XcodeLookup& xcode) {
    return [&xcode](const std::string& udid, const std::string& predicate,
                    simulators::SimulatorLogStream::Handler handler) {
        return simulators::SimulatorLogStream::start(xcode, udid, predicate, std::move(handler));
    };
}

asio::awaitable<std::optional<AppLogBatch>> AppLog::poll(simulators::Simulator simulator,
                                                         access::VideoHolder holder, const void* connection,
                                                         std::int64_t after, bool mayWait) {
    // The lookup suspends and follow takes mutex_ itself, so both come before the lock.
    const auto app = co_await setup_.apps->findOpen(simulator.identifier);
    follow(app, simulator);
    auto answer = std::make_shared<PollAnswer>();
    AppLogBatch batch;
    {
        std::scoped_lock lock(mutex_);
        batch = entries_.batch(after);
        batch.app = appName_;
        // A stopped log is answered at once: nothing would ever answer a poll parked on it.
        if (mayWait && batch.entries.empty() && !batch.isRestarted && !stream_.isStopped) {
            // Parked under the same lock as the check for entries. receiveOutput appends and takes
            // parked polls under this mutex too, so no entry can slip in between and leave the
            // poll waiting for the next one. A restarted poll is not parked even when it is empty,
            // so that its client learns of the restart at once.
            parked_.push_back(Parked{answer, connection, after, std::move(holder), setup_.clock.sinceBoot()});
            batch = {};
        } else {
            answer = nullptr;
        }
    }
    if (!answer)
        co_return batch;
    // This coroutine's own pointer keeps the answer alive during the wait, even after the poll has
    // left parked_.
    co_return co_await answer->wait();
}

// Works in two locked steps with the process start between them: the first decides whether a start
// is needed, the second decides whether its result is still wanted.
void AppLog::follow(const std::optional<OpenApp>& app, const simulators::Simulator& simulator) {
    std::optional<Source> next;
    if (app)
        next = Source{simulator.identifier, std::filesystem::path(app->bundlePath).filename().string()};
    {
        std::scoped_lock lock(mutex_);
        // Set before the early return, so batches carry the current name even when the stream
        // stays as it is.
        appName_ = app ? std::optional(app->name) : std::nullopt;
        const bool runs = stream_.process && stream_.process->isRunning();
        // Nothing to do when the same source still has a running process, or when there was no app
        // and still is none. The same source with an ended process goes on and is started again.
        if (stream_.isStopped || (next == source_ && (runs || !next)))
            return;
    }
    Process started;
    if (next) {
        // A weak reference, so a running stream does not keep the log alive.
        auto handler = [weak = weak_from_this()](std::string_view chunk, const Process& process) {
            if (auto log = weak.lock())
                log->receiveOutput(chunk, process);
        };
        auto made = setup_.start(next->deviceID, predicate(next->bundle), std::move(handler));
        if (made)
            started = std::move(made).value();
        else
            core::log(std::string("could not follow the app log: ") + std::strerror(made.error()));
    }
    Process givenBack;
    bool isAdopted = false;
    {
        std::scoped_lock lock(mutex_);
        const bool runs = stream_.process && stream_.process->isRunning();
        // While the lock was free the log may have been stopped, or another call may have started
        // the same stream. The process just started is then surplus and is interrupted below.
        if (stream_.isStopped || (next == source_ && runs)) {
            givenBack = started;
        } else {
            // Another app's messages must not mix with the new one's, while a stream restarted for
            // an unchanged source keeps its entries.
            if (next != source_) {
                entries_.clear();
                pending_ = {};
            }
            // A failed start leaves no source, so the next call with this app sees a difference
            // and tries again.
            source_ = started ? next : std::nullopt;
            givenBack = std::exchange(stream_.process, started);
            isAdopted = started != nullptr;
        }
    }
    interrupt(givenBack);
    if (isAdopted)
        core::log("following the log of " + (app ? app->name : std::string("?")) + " on " + simulator.name);
}

void AppLog::receiveOutput(std::string_view chunk, const Process& process) {
    std::vector<std::string> kept;
    {
        std::scoped_lock lock(mutex_);
        // A replaced process can still deliver output; only the current one may touch pending_.
        if (process != stream_.process)
            return;
        for (auto& line : simulators::SimulatorLogStream::takeLines(pending_, chunk)) {
            if (line.starts_with('{'))
                kept.push_back(std::move(line));
        }
    }
    std::vector<AppLogLine> lines;
    for (const auto& line : kept) {
        if (auto decoded = AppLogLine::decode(line))
            lines.push_back(std::move(*decoded));
    }
    if (lines.empty())
        return;
    std::vector<std::pair<std::shared_ptr<PollAnswer>, AppLogBatch>> answers;
    {
        std::scoped_lock lock(mutex_);
        // Checked again because follow may have switched apps during the decoding; the old app's
        // lines would otherwise land among the new app's entries.
        if (process != stream_.process)
            return;
        entries_.append(lines);
        // Each poll gets a batch for its own number: after 13 and 14 arrive, one parked at 12 gets
        // both.
        for (auto& poll : takeLocked([](const Parked&) { return true; })) {
            auto batch = entries_.batch(poll.after);
            batch.app = appName_;
            answers.emplace_back(std::move(poll.answer), std::move(batch));
        }
    }
    for (const auto& [answer, batch] : answers)
        answer->reply(batch);
}

std::vector<AppLog::Parked> AppLog::takeLocked(const std::function<bool(const Parked&)>& picks) {
    std::vector<Parked> taken;
    // An accepted poll is moved into the result just before its slot is erased, so both lists keep
    // their order.
    std::erase_if(parked_, [&](Parked& poll) {
        if (!picks(poll))
            return false;
        taken.push_back(std::move(poll));
        return true;
    });
    return taken;
}

void AppLog::closeParked(const std::function<bool(const Parked&)>& picks) {
    std::vector<Parked> taken;
    {
        std::scoped_lock lock(mutex_);
        // Once taken out under the lock, a poll can no longer be found by new output or by the
        // expiry check.
        taken = takeLocked(picks);
    }
    for (const auto& poll : taken)
        poll.answer->close();
}

void AppLog::closeAllParked() {
    closeParked([](const Parked&) { return true; });
}

// Leaves the parked polls waiting; closing them is up to closeAllParked.
void AppLog::stopFollowing() {
    Process stopped;
    {
        std::scoped_lock lock(mutex_);
        source_.reset();
        stopped = simulators::SimulatorLogStream::stop(stream_);
    }
    interrupt(stopped);
}

void AppLog::closeParkedFor(const HolderTest& test) {
    closeParked([&](const Parked& poll) { return test(poll.holder); });
}

// Compares addresses only, so this must be the same object whose pointer was given to poll.
void AppLog::dropParked(const server::ClientConnection& connection) {
    // The connection has ended: closing writes nothing and lets the poll's task end.
    closeParked([identity = static_cast<const void*>(&connection)](const Parked& poll) {
        return poll.connection == identity;
    });
}

// A poll expires at the first call made 20 s or more after it was parked. One parked at 12 with
// nothing newer gets no entries and 12 again as its next number.
void AppLog::answerExpiredPolls() {
    const auto now = setup_.clock.sinceBoot();
    std::vector<std::pair<std::shared_ptr<PollAnswer>, AppLogBatch>> answers;
    {
        std::scoped_lock lock(mutex_);
        for (auto& poll :
             takeLocked([&](const Parked& parked) { return now - parked.parkedAt >= kParkLimit; })) {
            auto batch = entries_.batch(poll.after);
            batch.app = appName_;
            answers.emplace_back(std::move(poll.answer), std::move(batch));
        }
    }
    for (const auto& [answer, batch] : answers)
        answer->reply(batch);
}

void AppLog::reviewInterest(bool watched) {
    const auto now = setup_.clock.sinceBoot();
    bool checks = false;
    Process stopped;
    {
        std::scoped_lock lock(mutex_);
        if (watched) {
            lastWanted_ = now;
            // isChecking_ keeps a slow check from overlapping the next one, and lastCheck_ spaces
            // their starts at least 5 s apart.
            if (!isChecking_ && (!lastCheck_ || now - *lastCheck_ >= kCheckEvery)) {
                isChecking_ = true;
                lastCheck_ = now;
                checks = true;
            }
        } else if (stream_.process && parked_.empty() && (!lastWanted_ || now - *lastWanted_ > kIdleLimit)) {
            // Without a source, the next follow of an app starts a new stream and clears the old
            // entries.
            source_.reset();
            stopped = std::exchange(stream_.process, nullptr);
        }
    }
    if (checks)
        tasks_.spawnStranded(setup_.tasks, checkOpenApp(shared_from_this()));
    if (stopped) {
        interrupt(stopped);
        core::log("stopped following the app log: nobody is connected");
    }
}

// Static with the log as a parameter, so the coroutine itself owns the log until it ends.
asio::awaitable<void> AppLog::checkOpenApp(std::shared_ptr<AppLog> log) {
    try {
        const auto simulator =
            log->setup_.viewers->withState([](picture::Viewers::State& state) { return state.simulator; });
        if (simulator) {
            const auto app = co_await log->setup_.apps->findOpen(simulator->identifier);
            log->follow(app, *simulator);
        }
    } catch (const std::exception& error) {
        core::log(std::string("the app log's check of the open app failed: ") + error.what());
    }
    // Reached after a caught failure as well; a flag left set would block every later check.
    std::scoped_lock lock(log->mutex_);
    log->isChecking_ = false;
}

// Covers the checks spawned by reviewInterest; waiting polls are not part of this group.
bool AppLog::joinTasks(std::chrono::milliseconds limit) {
    return tasks_.join(limit);
}

AppLogBatch AppLog::batchForTest(std::int64_t after) {
    std::scoped_lock lock(mutex_);
    auto batch = entries_.batch(after);
    batch.app = appName_;
    return batch;
}

}  // namespace lumvane::apps
