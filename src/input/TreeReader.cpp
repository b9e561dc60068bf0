/*
 * Carries blocking tree reads over to coroutines and plain threads. The work is wrapped in a
 * QueuedRead and posted to its simulator's queue; its answer lands in a ReadCell shared with the
 * waiter, whose latch then opens. readWithin adds a deadline to that path, and readTreeSnapshot
 * repeats readWithin until a snapshot comes or the time is spent. The reader classes supply the
 * work itself: InstalledTreeReader forwards to whatever is installed, and SimulatorTreeReader goes
 * from device to token to translator, ending with noAnswer at the first one missing.
 */
#include "input/TreeReader.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>
#include <map>
#include <mutex>

#include "exec/AsyncLatch.h"
#include "exec/Deadline.h"
#include "input/TranslationBridge.h"
#include "input/TreeReadQueues.h"
#include "input/TreeReply.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/FileHelpers.h"
#include "simulators/Xcode.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;

// The budget of a whole readTreeSnapshot call, shared by its attempts and pauses, not a limit for
// each read.
constexpr auto kPatience = 4s;
constexpr auto kRetryPause = 150ms;

// The answer of one queued read, handed to `deliver` once: by the read, or with noAnswer when the
// queues are stopped before the read ran (queued work is then destroyed unrun).
template <typename Deliver>
class QueuedRead {
  public:
    QueuedRead(TreeReadWork work, Deliver deliver) : work_(std::move(work)), deliver_(std::move(deliver)) {}
    QueuedRead(QueuedRead&& other) noexcept
        : work_(std::move(other.work_)), deliver_(std::move(other.deliver_)), isDone_(other.isDone_) {
        // The moved-from object is still destroyed; without this mark its destructor would call a
        // `deliver_` that has been moved away and report noAnswer for a read that is still queued.
        other.isDone_ = true;
    }
    QueuedRead(const QueuedRead&) = delete;
    QueuedRead& operator=(const QueuedRead&) = delete;
    QueuedRead& operator=(QueuedRead&&) = delete;
    ~QueuedRead() {
        if (!isDone_)
            deliver_(TreeAnswer::noAnswer());
    }

    void operator()() {
        // Marked before delivering, so the destructor that follows the run does not hand over a
        // second answer.
        isDone_ = true;
        deliver_(work_());
    }

  private:
    TreeReadWork work_;
    Deliver deliver_;
    bool isDone_ = false;
};

template <typename Deliver>
void queueRead(TreeReadQueues& queues, const std::string& udid, TreeReadWork work, Deliver deliver) {
    queues.post(udid, QueuedRead<Deliver>(std::move(work), std::move(deliver)));
}

// A read's answer shared with the read, which may end long after its caller stopped waiting.
struct ReadCell {
    core::AsyncLatch answered;
    std::mutex mutex;
    std::optional<TreeAnswer> answer;  // Guarded by mutex.

    void give(TreeAnswer given) {
        {
            std::scoped_lock lock(mutex);
            answer = std::move(given);
        }
        // Opened only after the answer is stored, so a woken waiter finds it, and after the lock
        // is released, so take() need not wait for this thread.
        answered.open();
    }
    TreeAnswer take() {
        std::scoped_lock lock(mutex);
        // Moves the answer out, so a cell is good for one take(); an empty cell counts as
        // noAnswer.
        return answer ? std::move(*answer) : TreeAnswer::noAnswer();
    }
};

// Sleeps on the caller's executor; false when the sleep was cancelled.
asio::awaitable<bool> pause(std::chrono::steady_clock::duration delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    // as_tuple returns the timer's error as a value instead of throwing it, which lets a cancelled
    // sleep become a plain false.
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !error;
}

std::optional<std::string> runtimeRoot(const simulators::CoreSimulatorDevice& device) {
    // The function is found by name at run time and may be null; the declaration is used only for
    // its type, inside decltype, so nothing links against it.
    const auto readRoot = reinterpret_cast<decltype(&::lvsim_device_runtime_root)>(
        simulators::coreSimulatorOperation("lvsim_device_runtime_root"));
    char path[4096] = {};
    if (readRoot == nullptr || readRoot(device.get(), path, sizeof path) != 1)
        return std::nullopt;
    // strnlen stops at the buffer's end should all 4096 bytes be filled with no terminator.
    return std::string(path, ::strnlen(path, sizeof path));
}

std::set<std::string> readPasteTitles(const std::string& root) {
    std::set<std::string> titles;
    const std::filesystem::path folder =
        std::filesystem::path(root) / "System/Library/PrivateFrameworks/UIKitCore.framework";
    // The error_code overloads keep the file system from throwing here: a folder that cannot be
    // opened gives an empty set, and an error midway ends the loop with the titles found so far.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != ".lproj")
            continue;
        // Languages without a readable title are passed over, and those that share a word add it
        // once, since the result is a set.
        if (auto title =
                simulators::readPlistString((entry->path() / "Localizable.strings").string(), "Paste"))
            titles.insert(std::move(*title));
    }
    return titles;
}

}  // namespace

TreeAnswer InstalledTreeReader::readTree(const std::string& udid) {
    // The local pointer keeps this reader alive until the call returns, even if install() replaces
    // it meanwhile.
    const auto reader = box_.get();
    return reader ? reader->readTree(udid) : TreeAnswer::noAnswer();
}

std::set<std::string> InstalledTreeReader::pasteTitles(const std::string& udid) {
    const auto reader = box_.get();
    return reader ? reader->pasteTitles(udid) : std::set<std::string>{};
}

std::optional<std::string> InstalledTreeReader::appIdentifier(std::int32_t processID,
                                                              const std::string& udid) {
    const auto reader = box_.get();
    return reader ? reader->appIdentifier(processID, udid) : std::nullopt;
}

void InstalledTreeReader::install(std::shared_ptr<TreeReader> reader) {
    box_.install(std::move(reader));
}

SimulatorTreeReader::SimulatorTreeReader(simulators::XcodeLookup& xcode,
                                         std::shared_ptr<AppIdentifiers> identifiers)
    : xcode_(xcode),
      identifiers_(std::move(identifiers)),
      bridge_(TranslationBridge::make(std::chrono::milliseconds(4000))) {}

TreeAnswer SimulatorTreeReader::readTree(const std::string& udid) {
    // The developer folder is asked for on every read rather than remembered, so a read follows
    // what the lookup reports now.
    const auto device = simulators::coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    if (!device)
        return TreeAnswer::noAnswer();
    const auto token = accessibilityToken(*device);
    if (!token)
        return TreeAnswer::noAnswer();
    const auto translator = sharedTranslator();
    if (!translator)
        return TreeAnswer::noAnswer();
    // Registration comes before the walk, which uses the token; the bridge is asked about failures
    // only once the walk is over, since any question along it may fail.
    bridge_->registerToken(*token, *device);
    TreeAnswer answer = readFrontmostTree(*translator, *token);
    // A question that went unanswered leaves holes anywhere in the tree: the whole read is dropped.
    return bridge_->hasFailed(*token) ? TreeAnswer::noAnswer() : answer;
}

std::set<std::string> SimulatorTreeReader::pasteTitles(const std::string& udid) {
    const auto device = simulators::coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    if (!device)
        return {};
    // The cache is keyed by the runtime's root and not by udid, so simulators on the same runtime
    // share one scan.
    const auto root = runtimeRoot(*device);
    if (!root)
        return {};
    {
        std::scoped_lock lock(pasteTitlesMutex_);
        if (const auto known = pasteTitles_.find(*root); known != pasteTitles_.end())
            return known->second;
    }
    // The scan runs without the lock, so slow disk work does not hold up callers whose titles are
    // known. Two first callers may both scan the same root; the later one just stores its result
    // over the earlier.
    auto titles = readPasteTitles(*root);
    std::scoped_lock lock(pasteTitlesMutex_);
    pasteTitles_[*root] = titles;
    return titles;
}

std::optional<std::string> SimulatorTreeReader::appIdentifier(std::int32_t processID,
                                                              const std::string& udid) {
    return identifiers_ ? identifiers_->identifier(processID, udid) : std::nullopt;
}

asio::awaitable<TreeAnswer> read(TreeReadQueues& queues, const std::string& udid, TreeReadWork work) {
    // The read fills the cell, which outlives whichever of the two ends first; the latch resumes
    // the caller while it still waits.
    auto cell = std::make_shared<ReadCell>();
    queueRead(queues, udid, std::move(work), [cell](TreeAnswer answer) { cell->give(std::move(answer)); });
    co_await cell->answered.wait();
    co_return cell->take();
}

// Called from a read on the same simulator's queue, this would wait for work queued behind itself
// and never return. The hour in the loop is no time limit: when it passes, the wait simply starts
// again.
TreeAnswer readBlocking(TreeReadQueues& queues, const std::string& udid, TreeReadWork work) {
    auto cell = std::make_shared<ReadCell>();
    queueRead(queues, udid, std::move(work), [cell](TreeAnswer answer) { cell->give(std::move(answer)); });
    // A queued read always ends: it runs, or it is dropped with noAnswer when the queues stop.
    while (!cell->answered.waitBlocking(std::chrono::hours(1))) {
    }
    return cell->take();
}

asio::awaitable<std::optional<TreeAnswer>> readWithin(TreeReadQueues& queues,
                                                      std::shared_ptr<TreeReader> reader,
                                                      const std::string& udid, core::BootTime deadline,
                                                      const core::Clock& clock) {
    auto cell = std::make_shared<ReadCell>();
    // The lambda owns the reader and a copy of `udid`, because the read may still be running after
    // this coroutine has returned at its deadline.
    queueRead(
        queues, udid, [reader = std::move(reader), udid] { return reader->readTree(udid); },
        [cell](TreeAnswer answer) { cell->give(std::move(answer)); });
    // Time spent queued behind earlier reads counts against the deadline too. One that has already
    // passed gives a negative rest, which is raised to zero below.
    const auto left =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline - clock.sinceBoot());
    if (!co_await core::withDeadline(cell->answered.wait(),
                                     std::max(left, std::chrono::steady_clock::duration{})))
        co_return std::nullopt;
    co_return cell->take();
}

asio::awaitable<SnapshotOrRefusal> readTreeSnapshot(TreeReadQueues& queues, std::string udid,
                                                    std::shared_ptr<TreeReader> reader,
                                                    const core::Clock& clock) {
    // Fixed once, before the loop, so attempts share it: if the first read fails after 0.5 s and
    // the pause takes 0.15 s, the second has about 3.35 s left.
    const core::BootTime deadline = clock.sinceBoot() + kPatience;
    // The latest answer without a snapshot. It decides the refusal when time runs out, and starts
    // as noAnswer in case even the first read does not finish.
    TreeAnswer held = TreeAnswer::noAnswer();
    for (;;) {
        auto answer = co_await readWithin(queues, reader, udid, deadline, clock);
        if (!answer)
            co_return TreeReply::make(held);
        if (answer->isRead())
            co_return std::move(answer->snapshot);
        held = std::move(*answer);
        const auto left = deadline - clock.sinceBoot();
        // The pause never reaches past the deadline: with 100 ms left it is 100 ms instead of 150,
        // and with nothing left it is zero.
        const auto wait = std::max(std::min<core::BootTime>(kRetryPause, left), core::BootTime{});
        // A cancelled pause or a spent budget ends with the held answer, so no read is queued that
        // nobody has time to wait for.
        if (!co_await pause(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait)) ||
            clock.sinceBoot() >= deadline)
            co_return TreeReply::make(held);
    }
}

}  // namespace lumvane::input
