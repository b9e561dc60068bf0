#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/PageClaims.h"
#include "access/PersonTouch.h"
#include "base/Clock.h"
#include "base/UniqueFunction.h"
#include "core/PageGrid.h"
#include "picture/Timers.h"
#include "picture/VideoPeers.h"
#include "picture/VideoSource.h"
#include "picture/Viewers.h"
#include "simulators/Simulator.h"
#include "simulators/feeds/AppLog.h"
#include "simulators/feeds/MacInteraction.h"
#include "simulators/feeds/SimulatorInput.h"

namespace lumvane::server {
class ClientConnection;
}

namespace lumvane::feeds {

// The members a feed gets from the subsystems above the feeds (the video peers, the app log, the
// touches made at the machine and the HID input). A plain value; an empty member is given its
// empty form.
struct FeedMembers {
    std::shared_ptr<picture::VideoPeers> video;
    std::shared_ptr<AppLog> appLog;
    std::shared_ptr<MacInteraction> macInteraction;
    std::shared_ptr<SimulatorInput> input;
};

// What the subsystems above are given to make a new feed's members: its simulator, its viewers
// (with their page claims and clock), and the registry's note of a touch made at the machine
// itself, to be called with the holders watching the feed then. Valid for the call only.
struct FeedMemberContext {
    const std::string& deviceID;
    const std::shared_ptr<picture::Viewers>& viewers;
    const std::function<void(const std::set<access::VideoHolder>&)>& noteInteraction;
};

// Everything the system runs for one simulator that somebody looks at or may soon look at. Made
// only by the feeds registry, stopped only by its refresh or at quit; the feed with the empty
// device identifier stands for no simulator and never shows one. Every member is set once when
// the feed is made; each guards its own state, so any thread may use a feed. Shared by the
// registry and the requests that use it; the registry's map is what keeps it alive.
class SimulatorFeed : public std::enable_shared_from_this<SimulatorFeed> {
  public:
    // How long a page whose event stream ended keeps its video peer, waiting for it to come back.
    static constexpr core::BootTime kPeerGrace = std::chrono::seconds(3);

    // What every feed shares with the others.
    struct Shared {
        const core::Clock& clock;                    // borrowed; outlives every feed
        picture::Viewers::DeliveryQueue deliveries;  // runs the frame replies
        std::shared_ptr<picture::Timers> timers;
        std::shared_ptr<core::MainExecutor> main;
        asio::any_io_executor tasks;         // the cooperative pool's, where the refreshes start
        picture::VideoSource::Opener open;   // opens a device's display
        std::function<void()> refreshFeeds;  // asks the registry for a refresh pass
        // A touch made at the machine itself, with the holders watching the feed.
        std::function<void(const std::set<access::VideoHolder>&)> noteInteraction;
        // Makes the members from the subsystems above; none gives the empty forms.
        std::function<FeedMembers(const FeedMemberContext&)> makeMembers;
    };

    SimulatorFeed(std::string deviceID, const Shared& shared);
    SimulatorFeed(const SimulatorFeed&) = delete;
    SimulatorFeed& operator=(const SimulatorFeed&) = delete;

    const std::string& deviceID() const { return deviceID_; }
    AppLog& appLog() const { return *appLog_; }
    MacInteraction& macInteraction() const { return *macInteraction_; }
    SimulatorInput& input() const { return *input_; }
    access::PersonTouch& personTouch() { return personTouch_; }
    access::PageClaims& claims() const { return *claims_; }
    picture::Viewers& viewers() const { return *viewers_; }
    picture::VideoPeers& video() const { return *video_; }
    picture::VideoSource& source() const { return *source_; }
    const core::Clock& clock() const { return clock_; }

    // The grid a page chose for the pages of this feed; none until a page sends one.
    std::optional<core::PageGrid> grid() const;
    void setGrid(core::PageGrid grid);

    // True while the video source shows a booted simulator.
    bool showsSimulator() const;

    // True when the listing has this feed's simulator booted; never for the no-simulator feed.
    bool isBootedIn(const std::vector<simulators::Simulator>& simulators) const;
    // True while a video peer exists or someone watches the simulator.
    bool isWanted() const;
    // True while the simulator's display is open.
    bool hasOpenDisplay() const;
    // The holders that watch this feed now: its watching pages and visits, and its video peers.
    std::set<access::VideoHolder> watchingHolders() const;

    // Brings the feed in line with a listing: its video source opens or closes the display, and
    // its input stops when the simulator is not booted. `done` runs once that is over, on any
    // thread.
    void refresh(const std::vector<simulators::Simulator>& simulators, core::UniqueFunction<void()> done);
    // The holder leaves this feed: its pages and visits go (their streams are closed), its parked
    // frame requests get the empty frame reply (Viewers::removeHolders), its video peers end and
    // its parked log polls are closed.
    void releaseHolder(const access::VideoHolder& holder);
    // A client connection has ended: its open page and parked frame requests go, and so do its
    // parked log polls, without a reply. The viewers know a server connection by its address:
    // the identity of its viewer connection is `&connection`.
    void forgetConnection(const server::ClientConnection& connection);
    // The viewers' side of forgetConnection, for the connection of that identity: when it carried
    // its holder's last open page of a page id, that page's video peer ends 3 s later on the
    // feeds' timers, unless the holder has opened the page on this feed again by then. The grace
    // holds the feed weakly. Requires: the feed is owned by a shared_ptr.
    void forgetViewerConnection(const void* identity);
    // Ends everything the holders `picks` accepts have open on this feed: pages and visits
    // (closing their streams), parked frame requests (with the empty frame reply), video peers and
    // parked log polls.
    void dropHolders(const std::function<bool(const access::VideoHolder&)>& picks);

    // Stops everything the feed runs, once it is out of the registry. Blocks briefly; never on the
    // main executor.
    void stop();

  private:
    SimulatorFeed(std::string deviceID, const Shared& shared, std::shared_ptr<picture::Viewers> viewers);
    SimulatorFeed(std::string deviceID, const Shared& shared, std::shared_ptr<picture::Viewers> viewers,
                  FeedMembers members);

    const std::string deviceID_;
    const core::Clock& clock_;
    access::PersonTouch personTouch_;
    const std::shared_ptr<access::PageClaims> claims_;
    const std::shared_ptr<picture::Viewers> viewers_;
    const std::shared_ptr<picture::VideoPeers> video_;
    const std::shared_ptr<picture::VideoSource> source_;
    const asio::any_io_executor tasks_;
    const std::shared_ptr<picture::Timers> timers_;
    const std::shared_ptr<AppLog> appLog_;
    const std::shared_ptr<MacInteraction> macInteraction_;
    const std::shared_ptr<SimulatorInput> input_;

    mutable std::mutex gridMutex_;
    std::optional<core::PageGrid> grid_;  // Guarded by gridMutex_.
};

}  // namespace lumvane::feeds
