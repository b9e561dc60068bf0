#include "input/TreeReader.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include "base/Installed.h"
#include "exec/AsyncLatch.h"
#include "exec/Deadline.h"
#include "input/TranslationBridge.h"
#include "input/TreeReply.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/FileHelpers.h"
#include "simulators/Xcode.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 4s;
constexpr auto kRetryPause = 150ms;
// Threads of the tree read queues: reads of this many simulators run at once.
constexpr std::size_t kTreeReadThreads = 4;

core::Installed<TreeReader>& installedBox() {
    static auto* box = new core::Installed<TreeReader>;
    return *box;
}

using TreeStrand = asio::strand<asio::thread_pool::executor_type>;

// The serial queue of one simulator's reads, over the pool of tree reads. Made on first use and
// kept for the process, as is the pool (never destroyed: a read may still run while it exits).
TreeStrand treeReadQueue(const std::string& udid) {
    static auto* pool = new asio::thread_pool(kTreeReadThreads);
    static std::mutex mutex;
    static std::map<std::string, TreeStrand> queues;  // Guarded by mutex.
    std::scoped_lock lock(mutex);
    const auto found = queues.find(udid);
    if (found != queues.end())
        return found->second;
    return queues.emplace(udid, asio::make_strand(pool->get_executor())).first->second;
}

// Sleeps on the caller's executor; false when the sleep was cancelled.
asio::awaitable<bool> pause(std::chrono::steady_clock::duration delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !error;
}

// The "Paste" titles of each runtime root, read once.
struct PasteTitleCache {
    std::mutex mutex;
    std::map<std::string, std::set<std::string>> titles;  // Guarded by mutex.
};

PasteTitleCache& pasteTitleCache() {
    static auto* cache = new PasteTitleCache;
    return *cache;
}

std::optional<std::string> runtimeRoot(const simulators::CoreSimulatorDevice& device) {
    const auto readRoot = reinterpret_cast<decltype(&::lvsim_device_runtime_root)>(
        simulators::coreSimulatorOperation("lvsim_device_runtime_root"));
    char path[4096] = {};
    if (readRoot == nullptr || readRoot(device.get(), path, sizeof path) != 1)
        return std::nullopt;
    return std::string(path, ::strnlen(path, sizeof path));
}

std::set<std::string> readPasteTitles(const std::string& root) {
    std::set<std::string> titles;
    const std::filesystem::path folder =
        std::filesystem::path(root) / "System/Library/PrivateFrameworks/UIKitCore.framework";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != ".lproj")
            continue;
        if (auto title =
                simulators::readPlistString((entry->path() / "Localizable.strings").string(), "Paste"))
            titles.insert(std::move(*title));
    }
    return titles;
}

}  // namespace

TreeAnswer InstalledTreeReader::readTree(const std::string& udid) {
    const auto reader = installedBox().get();
    return reader ? reader->readTree(udid) : TreeAnswer::noAnswer();
}

std::set<std::string> InstalledTreeReader::pasteTitles(const std::string& udid) {
    const auto reader = installedBox().get();
    return reader ? reader->pasteTitles(udid) : std::set<std::string>{};
}

std::optional<std::string> InstalledTreeReader::appIdentifier(std::int32_t processID,
                                                              const std::string& udid) {
    const auto reader = installedBox().get();
    return reader ? reader->appIdentifier(processID, udid) : std::nullopt;
}

void installTreeReader(std::shared_ptr<TreeReader> reader) {
    installedBox().install(std::move(reader));
}

SimulatorTreeReader::SimulatorTreeReader(simulators::XcodeLookup& xcode,
                                         std::shared_ptr<AppIdentifiers> identifiers)
    : xcode_(xcode), identifiers_(std::move(identifiers)) {}

TreeAnswer SimulatorTreeReader::readTree(const std::string& udid) {
    const auto device = simulators::coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    if (!device)
        return TreeAnswer::noAnswer();
    const auto token = accessibilityToken(*device);
    if (!token)
        return TreeAnswer::noAnswer();
    const auto translator = sharedTranslator();
    if (!translator)
        return TreeAnswer::noAnswer();
    TranslationBridge& bridge = TranslationBridge::shared();
    bridge.registerToken(*token, *device);
    TreeAnswer answer = readFrontmostTree(*translator, *token);
    // A question that went unanswered leaves holes anywhere in the tree: the whole read is dropped.
    return bridge.hasFailed(*token) ? TreeAnswer::noAnswer() : answer;
}

std::set<std::string> SimulatorTreeReader::pasteTitles(const std::string& udid) {
    const auto device = simulators::coreSimulatorDevice(udid, xcode_.current().developerDirectory);
    if (!device)
        return {};
    const auto root = runtimeRoot(*device);
    if (!root)
        return {};
    PasteTitleCache& cache = pasteTitleCache();
    {
        std::scoped_lock lock(cache.mutex);
        if (const auto known = cache.titles.find(*root); known != cache.titles.end())
            return known->second;
    }
    auto titles = readPasteTitles(*root);
    std::scoped_lock lock(cache.mutex);
    cache.titles[*root] = titles;
    return titles;
}

std::optional<std::string> SimulatorTreeReader::appIdentifier(std::int32_t processID,
                                                              const std::string& udid) {
    return identifiers_ ? identifiers_->identifier(processID, udid) : std::nullopt;
}

asio::awaitable<TreeAnswer> read(const std::string& udid, TreeReadWork work) {
    auto initiate = [queue = treeReadQueue(udid)](auto handler, TreeReadWork moved) {
        auto executor =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto run = [handler = std::move(handler), moved = std::move(moved),
                    executor = std::move(executor)]() mutable {
            TreeAnswer answer = moved();
            auto deliver = [resumed = std::move(handler), answer = std::move(answer)]() mutable {
                std::move(resumed)(std::move(answer));
            };
            auto tracked = std::move(executor);
            asio::post(tracked, std::move(deliver));
        };
        asio::post(queue, std::move(run));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(TreeAnswer)>(
        std::move(initiate), asio::use_awaitable, std::move(work));
}

TreeAnswer readBlocking(const std::string& udid, TreeReadWork work) {
    auto done = std::make_shared<std::promise<TreeAnswer>>();
    auto answer = done->get_future();
    auto run = [work = std::move(work), done]() mutable { done->set_value(work()); };
    asio::post(treeReadQueue(udid), std::move(run));
    return answer.get();
}

asio::awaitable<std::optional<TreeAnswer>> readWithin(std::shared_ptr<TreeReader> reader,
                                                      const std::string& udid, core::BootTime deadline,
                                                      const core::Clock& clock) {
    // Shared with the read, which may end long after this caller stopped waiting.
    struct Race {
        core::AsyncLatch answered;
        std::mutex mutex;
        std::optional<TreeAnswer> answer;  // Guarded by mutex.
    };
    auto race = std::make_shared<Race>();
    auto reading = [reader = std::move(reader), udid, race] {
        TreeAnswer answer = reader->readTree(udid);
        {
            std::scoped_lock lock(race->mutex);
            race->answer = std::move(answer);
        }
        race->answered.open();
    };
    asio::post(treeReadQueue(udid), std::move(reading));
    const auto left =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline - clock.sinceBoot());
    if (!co_await core::withDeadline(race->answered.wait(),
                                     std::max(left, std::chrono::steady_clock::duration{})))
        co_return std::nullopt;
    std::scoped_lock lock(race->mutex);
    co_return std::move(race->answer);
}

asio::awaitable<SnapshotOrRefusal> readTreeSnapshot(std::string udid, std::shared_ptr<TreeReader> reader,
                                                    const core::Clock& clock) {
    const core::BootTime deadline = clock.sinceBoot() + kPatience;
    TreeAnswer held = TreeAnswer::noAnswer();
    for (;;) {
        auto answer = co_await readWithin(reader, udid, deadline, clock);
        if (!answer)
            co_return TreeReply::make(held);
        if (answer->isRead())
            co_return std::move(answer->snapshot);
        held = std::move(*answer);
        const auto left = deadline - clock.sinceBoot();
        const auto wait = std::max(std::min<core::BootTime>(kRetryPause, left), core::BootTime{});
        if (!co_await pause(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait)) ||
            clock.sinceBoot() >= deadline)
            co_return TreeReply::make(held);
    }
}

}  // namespace lumvane::input
