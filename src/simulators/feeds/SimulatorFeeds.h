#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/Access.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "base/Guarded.h"
#include "exec/BlockingPool.h"
#include "exec/MainExecutor.h"
#include "simulators/Simulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/feeds/CachedSimulators.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::server {
class ClientConnection;
}

namespace lumvane::feeds {

using Simulators = std::vector<simulators::Simulator>;
using FeedPointer = std::shared_ptr<SimulatorFeed>;

// The feed a holder sees and the booted simulator behind it; `booted` is absent when that
// simulator is off (the feed is then a pinned holder's off simulator's or the no-simulator feed).
struct HolderSimulator {
    FeedPointer feed;
    std::optional<simulators::Simulator> booted;
};

// Ends a holder's connection: an input socket with its close frame, an upload at once. Holds the
// connection weakly; does nothing once the connection has gone. Made by the web layer that
// accepted the connection. Thread-safe.
using CloseConnection = std::function<void()>;

// A holder's connection in one of the registry's lists: an input socket, or a connection that
// streams upload `upload`. Compared by the connection's identity (its address), never by value.
struct HolderConnection {
    access::VideoHolder holder;
    CloseConnection close;
    const void* identity = nullptr;
    std::uint64_t upload = 0;  // uploads only
};

// True when both holders are the same browser under different accesses.
bool isSameBrowserOtherAccess(const access::VideoHolder& a, const access::VideoHolder& b);

// The identifier of the first booted simulator of the list; none when none is booted.
std::optional<std::string> firstBootedSimulatorID(const Simulators& simulators);
// The stage choice when it is booted in the list, else the first booted simulator.
std::optional<std::string> stageSimulatorID(const std::optional<std::string>& stageChoice,
                                            const Simulators& simulators);

// The one registry of simulator feeds of the application, owned by the application object: the
// feeds by device identifier, the simulator each holder has chosen or is pinned to, the stage's
// simulator, the booted simulators of the last refresh, and the listing cache. It makes feeds on
// demand and runs the refresh passes that bring them in line with the running simulators, one at a
// time on the main executor.
//
// Thread-safe, except where a function says "main executor only". Its lock is held only for short
// steps, never across an await, a listing, a callback or the stopping of a feed. Lock order: the
// listing cache's lock is never taken under the registry's; the registry's lock may be held while
// a new feed takes its parts' locks.
class SimulatorFeeds : public std::enable_shared_from_this<SimulatorFeeds> {
  public:
    using Holders = std::set<access::VideoHolder>;
    // Gives the installed listing; none when no listing function is installed.
    using Lister = std::function<asio::awaitable<std::optional<simulators::SimulatorCatalog::Listed>>()>;

    struct Services {
        // Borrowed, must outlive the registry: its continuous clock measures every elapsed time.
        const core::Clock& clock;
        // Where the refresh passes run.
        std::shared_ptr<core::MainExecutor> main;
        // The cooperative pool's executor, for the listings and the feeds' timers.
        asio::any_io_executor tasks;
        // Borrowed, must outlive the registry: idle feeds are stopped here, off the main executor,
        // and, without `deliveries`, the frame replies are made and written here.
        core::BlockingPool& blocking;
        // The feeds' timers.
        std::shared_ptr<picture::Timers> timers;
        // Opens a device's display; none opens nothing, and no simulator is shown.
        picture::VideoSource::Opener openingScreen;
        Lister lister;
        // A touch made at the machine itself on a simulator, with the holders watching it.
        std::function<void(const Holders&)> noteInteraction = [](const Holders&) {};
        // A simulator that people watched went off.
        std::function<void(const simulators::Simulator&, const Holders&)> noteShutDown =
            [](const simulators::Simulator&, const Holders&) {};
        // The members a new feed gets from the subsystems above; none gives the empty forms.
        std::function<FeedMembers(const FeedMemberContext&)> makeMembers;
        // The owner's stage simulator as stored.
        std::optional<std::string> stageChoice;
        // Where the frame replies are made and written, concurrently; none gives `blocking`.
        picture::Viewers::DeliveryQueue deliveries;
    };

    // The locked state. Its functions are called with the registry's lock held.
    struct State {
        std::unordered_map<std::string, FeedPointer> feeds;  // the empty key: the no-simulator feed
        std::unordered_map<access::VideoHolder, std::string> choices;
        std::unordered_map<access::VideoHolder, access::AccessType> pinned;
        std::optional<std::string> stageChoice;
        bool isStageInView = false;
        std::unordered_map<std::string, simulators::Simulator> booted;  // of the last refresh
        // When the last successful listing was asked for, on the continuous clock; none before it.
        std::optional<core::BootTime> lastListing;

        // The simulator `holder` sees in `simulators`: a pinned holder keeps its choice even while
        // it is off; any other sees its choice when booted, else the first booted one.
        std::pair<std::optional<std::string>, std::optional<simulators::Simulator>> simulator(
            const access::VideoHolder& holder, const Simulators& simulators) const;
        // None when `holder` is not pinned; else its choice, which may itself be absent.
        std::optional<std::optional<std::string>> pinnedChoice(const access::VideoHolder& holder) const;
        // Sets (or, with none, removes) the holder's choice and gives the feeds of other
        // simulators.
        std::vector<FeedPointer> recordChoice(const access::VideoHolder& holder,
                                              const std::optional<std::string>& id);
        // Replaces `booted` and gives the simulators that were booted, are not now and have a feed.
        std::vector<std::pair<simulators::Simulator, FeedPointer>> replaceBooted(
            std::unordered_map<std::string, simulators::Simulator> nowBooted);
        // True when some of `holders` is pinned with a view-only access.
        bool hasViewOnlyPin(const Holders& holders) const;

        std::vector<HolderConnection> inputSockets;  // the open input sockets
        std::vector<HolderConnection> uploads;       // the connections that stream an upload

        // Removes the entries of the connection (of only its upload `upload`, when given).
        void removeInputSocket(const void* identity);
        void removeUpload(const void* identity, std::optional<std::uint64_t> upload = std::nullopt);
        // Takes the entries whose holder `picks` accepts out of `list`, in list order.
        static std::vector<HolderConnection> takeConnections(
            std::vector<HolderConnection>& list,
            const std::function<bool(const access::VideoHolder&)>& picks);
        Holders uploadingHolders() const;
    };

    explicit SimulatorFeeds(Services services);
    ~SimulatorFeeds();
    SimulatorFeeds(const SimulatorFeeds&) = delete;
    SimulatorFeeds& operator=(const SimulatorFeeds&) = delete;

    // Runs `work(State&)` under the registry's lock and returns what it returns. `work` must not
    // block, call out or take the listing cache's lock.
    template <typename Work>
    auto withState(Work&& work) {
        return state_.with(std::forward<Work>(work));
    }

    CachedSimulators& cachedSimulators() { return cache_; }

    // The feed of `id`, made when there is none yet.
    FeedPointer feed(const std::string& id);
    // Every live feed, in no particular order.
    std::vector<FeedPointer> allFeeds();

    // The feed `holder` sees, made when needed; an unpinned holder without a choice gets the first
    // booted simulator as its choice. With `onlyIfPinned`, an unpinned holder gets the
    // no-simulator feed.
    HolderSimulator holderSimulator(const access::VideoHolder& holder, bool onlyIfPinned = false);
    // The booted simulator `holder` sees; makes no feed and records no choice.
    std::optional<simulators::Simulator> chosenSimulator(const access::VideoHolder& holder);
    // The stage's feed and simulator; the first call without a stage choice takes the first booted
    // simulator as the choice (for this run only).
    FeedPointer stageFeed();
    std::optional<std::string> stageSimulatorID();
    // The simulator of the cached listing with this identifier, when it is booted.
    std::optional<simulators::Simulator> bootedSimulator(const std::string& id);

    // Pins `holder` to `id` (none: to nothing) with the access type it was admitted with; when the
    // pin changed, the holder leaves every feed of another simulator.
    void pin(const std::optional<std::string>& id, const access::VideoHolder& holder,
             access::AccessType type);
    // Pins `holder` to the booted simulator `followed` sees now, or to nothing.
    void pinToFollowed(const std::optional<access::VideoHolder>& followed, const access::VideoHolder& holder,
                       access::AccessType type);
    // Moves an unpinned holder to the booted simulator `id` and gives it; none (and nothing
    // changes) for a pinned holder or a simulator that is not booted in the cached listing.
    std::optional<simulators::Simulator> switchHolder(const access::VideoHolder& holder,
                                                      const std::string& id);
    // As holderSimulator after bringing the listing up to date; a holder pinned before the listing
    // and not after it gets the no-simulator feed.
    asio::awaitable<HolderSimulator> resolveHolderSimulator(access::VideoHolder holder);

    // The listing, reused when under 10 s old unless `force`; with no listing function installed
    // the cached one (or an empty list). None when the listing failed (logged).
    asio::awaitable<std::optional<Simulators>> simulators(bool force);
    // Records the booted simulators of `simulators` and reports those that went off while people
    // watched them.
    void noteBooted(const Simulators& simulators);

    // The connection lists.
    // A connection is known by its `identity`, the same for its whole life; `close` ends it.
    void addInputSocket(const access::VideoHolder& holder, const void* identity, CloseConnection close);
    void addUpload(const access::VideoHolder& holder, const void* identity, std::uint64_t upload,
                   CloseConnection close);
    void removeUpload(const void* identity, std::uint64_t upload);
    // Ends every input socket of the browser, whatever its access, with a WebSocket close frame.
    void closeConnections(const std::string& browserID);
    void closeInputSockets(const std::function<bool(const access::VideoHolder&)>& picks);
    void closeUploads(const std::function<bool(const access::VideoHolder&)>& picks);

    // Work over all feeds. None holds the registry's lock while a connection is closed or a
    // feed's part is called.

    // A client connection has ended: it leaves every feed and the uploads (its input socket's own
    // loop removes that entry).
    void forgetClient(const server::ClientConnection& client);
    // Ends everything the holders `picks` accepts have open: pages, visits, parked requests,
    // video peers and log polls on every feed, their input sockets and their uploads.
    void dropHolders(const std::function<bool(const access::VideoHolder&)>& picks);
    // The once-a-second pass over every feed's viewers: stale frame requests are answered empty,
    // idle page records and ended visits go.
    void pruneViewers();
    // Each polling holder's link over all feeds: a holder seen on several gets its poorest, the
    // later feed winning a tie.
    std::map<access::VideoHolder, picture::VideoLink> videoLinks();
    // Each video holder's reading over all feeds' peers, one feed after another: a holder seen on
    // several gets the lower frame rate and the longer known round trip.
    std::map<access::VideoHolder, picture::VideoReading> videoReadings();
    // The holders that watch any feed now: open pages, lasting visits and video peers.
    Holders watchingHolders();
    // The watching holders and the uploading ones.
    Holders connectedHolders();
    // Tells each feed's app log whether anyone watches, and reads the touches made at the machine
    // on a simulator only while a holder pinned with a view-only access watches it.
    void updateWatchers();
    // The last work at quit: each feed's input takes its last step (waited for 2 s at most, on the
    // registry's clock), app logs and touch readers stop.
    void shutDown();
    // Waits, `limit` at most, until no simulator listing of a refresh pass is under way; true when
    // none is. A listing holds the feeds: one left in a stopped pool would end them only when that
    // pool goes, after the services they use. Any thread but the cooperative pool's.
    bool waitForListings(std::chrono::milliseconds limit);

    // Asks for a refresh pass: starts one on the main executor, or, while one runs, one more after
    // it (any number of requests during a pass give exactly one more). Any thread.
    void refresh();

    // Starts no more refresh passes, and a running pass ends before it stops any feed: the pools
    // it posts to are about to go. Idempotent; any thread.
    void stop() { isStopped_ = true; }

    // True while a pass runs or another is wanted. Main executor only.
    bool isRefreshingForTest() const { return isRefreshing_ || isRefreshWanted_; }

    // How long a listing is reused.
    static constexpr std::chrono::seconds kListingReuse{10};

  private:
    // The feed of `id` in `state`, made when there is none yet. Requires: `state` is this
    // registry's, reached through its lock.
    FeedPointer feedLocked(State& state, const std::string& id);
    void startPass();
    void refreshFeeds(Simulators simulators);
    void stopIdleFeeds(const Simulators& simulators);
    void passEnded();
    // Removes from the map the feeds nobody uses any more and gives them.
    std::vector<FeedPointer> takeIdleFeeds(const Simulators& simulators);

    const Services services_;
    // This registry, for the feeds' requests of a refresh; set when the first feed is made.
    const std::shared_ptr<std::weak_ptr<SimulatorFeeds>> self_;
    const SimulatorFeed::Shared feedShared_;
    CachedSimulators cache_;

    core::Guarded<State> state_;

    std::atomic<bool> isStopped_{false};
    // The refresh passes' listings under way, their tasks included until they are destroyed.
    std::atomic<int> listings_{0};
    // Main executor only.
    bool isRefreshing_ = false;
    bool isRefreshWanted_ = false;
};

}  // namespace lumvane::feeds
