#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "base/Clock.h"
#include "base/Installed.h"
#include "base/UniqueFunction.h"
#include "input/AppIdentifiers.h"
#include "input/InputRefusal.h"
#include "input/TreeReadQueues.h"
#include "input/TreeSnapshot.h"

namespace lumvane::simulators {
class XcodeLookup;
}

namespace lumvane::input {

class TranslationBridge;

// The replaceable reader of simulators' screens for agents: the accessibility tree, the titles of
// the "Paste" item and the app that owns a process. Every operation blocks its calling thread
// (for seconds at most), so callers reach them from the tree read queues (`read`) or from
// background work. Thread-safe.
class TreeReader {
  public:
    virtual ~TreeReader() = default;
    // One reading of the tree of the simulator `udid`.
    virtual TreeAnswer readTree(const std::string& udid) = 0;
    // The runtime's localised titles of the edit menu's "Paste" item; empty when not known.
    virtual std::set<std::string> pasteTitles(const std::string& udid) = 0;
    // The identifier of the app that owns the process, or none.
    virtual std::optional<std::string> appIdentifier(std::int32_t processID, const std::string& udid) = 0;
};

// The reader the application hands to every caller: each operation goes to the reader installed
// into it now, or gives the neutral answer while none is: noAnswer, an empty set, none.
// Thread-safe; the box's lock is held only to copy the reader out.
class InstalledTreeReader final : public TreeReader {
  public:
    // Puts `reader` in, replacing what it held (calls that already took the old reader finish with
    // it); null empties it.
    void install(std::shared_ptr<TreeReader> reader);

    TreeAnswer readTree(const std::string& udid) override;
    std::set<std::string> pasteTitles(const std::string& udid) override;
    std::optional<std::string> appIdentifier(std::int32_t processID, const std::string& udid) override;

  private:
    core::Installed<TreeReader> box_;
};

// The production reader: the simulator's device through the simulator framework, its tree through
// the accessibility translator and the reader's own translation bridge (a time-out of 4 s a
// question), walked by readFrontmostTree; the
// "Paste" titles from the runtime's UIKitCore tables (cached per runtime root); the app of a
// process from `identifiers`. Thread-safe.
class SimulatorTreeReader final : public TreeReader {
  public:
    // `xcode` is borrowed and must outlive the reader and every read it started (the application
    // empties its installed reader before it goes): it names the device set's developer folder.
    SimulatorTreeReader(simulators::XcodeLookup& xcode, std::shared_ptr<AppIdentifiers> identifiers);

    TreeAnswer readTree(const std::string& udid) override;
    std::set<std::string> pasteTitles(const std::string& udid) override;
    std::optional<std::string> appIdentifier(std::int32_t processID, const std::string& udid) override;

  private:
    simulators::XcodeLookup& xcode_;
    const std::shared_ptr<AppIdentifiers> identifiers_;
    const std::shared_ptr<TranslationBridge> bridge_;
    // The "Paste" titles of each runtime root, read once.
    std::mutex pasteTitlesMutex_;
    std::map<std::string, std::set<std::string>> pasteTitles_;  // Guarded by pasteTitlesMutex_.
};

// A reading work item, run on a simulator's tree read queue.
using TreeReadWork = core::UniqueFunction<TreeAnswer()>;

// Runs `work` on the queue of `udid` of `queues` and resumes the caller, on its own executor, with
// its answer; noAnswer when the queues stop before it ran. The work hands its answer to a cell
// shared with the caller, so it may end after the caller stopped waiting; the queues' owner joins
// them before the executors their callers run on go. The work always runs to its end; a cancelled
// caller stops waiting at once (asio::error::operation_aborted). `queues` is borrowed and must
// outlive the call.
asio::awaitable<TreeAnswer> read(TreeReadQueues& queues, const std::string& udid, TreeReadWork work);

// Runs `work` on the queue of `udid` of `queues` and blocks the calling thread until it has run.
// For threads of their own (typing's paste waits); never call it from a tree read.
TreeAnswer readBlocking(TreeReadQueues& queues, const std::string& udid, TreeReadWork work);

// One read of `reader` for `udid` on its queue of `queues`, raced against `deadline` (on `clock`'s
// time since boot): its answer, or none when the deadline comes first. The read is not cancelled:
// it ends on the queue and its late answer is dropped, so a following read of the same simulator
// starts only after it. `reader` is shared with the read; `queues` and `clock` are borrowed (must
// outlive the call).
asio::awaitable<std::optional<TreeAnswer>> readWithin(TreeReadQueues& queues,
                                                      std::shared_ptr<TreeReader> reader,
                                                      const std::string& udid, core::BootTime deadline,
                                                      const core::Clock& clock);

// A snapshot, or why there is none (noTree or reopenApp).
using SnapshotOrRefusal = std::variant<TreeSnapshot, InputRefusal>;

// The patient tree read of taps by reference and the tree route: reads through `reader` on
// `queues` (borrowed; must outlive the call) until a
// snapshot comes, waiting 0.15 s after a noAnswer or appWithoutElements, for up to 4 s; then the
// last answer decides (TreeReply::make; no answer at all is noAnswer).
asio::awaitable<SnapshotOrRefusal> readTreeSnapshot(TreeReadQueues& queues, std::string udid,
                                                    std::shared_ptr<TreeReader> reader,
                                                    const core::Clock& clock);

}  // namespace lumvane::input
