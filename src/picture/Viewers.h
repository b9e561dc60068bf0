#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/PageClaims.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "base/Guarded.h"
#include "base/UniqueFunction.h"
#include "picture/Frame.h"
#include "picture/LinkMeter.h"
#include "picture/ParkedRequest.h"
#include "picture/Quality.h"
#include "picture/Timers.h"
#include "picture/ViewerConnection.h"
#include "simulators/Simulator.h"
#include "texts/WebText.h"

namespace lumvane::picture {

class VideoSource;

// What pages and the owner are told about a simulator's picture.
enum class VideoState {
    starting,  // the feed was just made; nothing is known yet
    idle,      // no display is open: nobody watches, or the simulator is off or missing
    error,     // the screen cannot be read
    showing,   // the display is open and pictures flow
};

// "starting", "idle", "error", "showing".
std::string_view rawValue(VideoState state);
// Exactly the four raw strings; anything else gives none.
std::optional<VideoState> videoStateFromRawValue(std::string_view raw);

// The versions of published frames: one counter for the whole process, so that versions are
// unique and increasing across every feed. Thread-safe.
class FrameVersionCounter {
  public:
    // Starts at `start` in whole milliseconds since 1970, truncated toward zero.
    explicit FrameVersionCounter(core::WallTime start);
    // The next version: one more than the last one drawn (than the start, the first time).
    std::int64_t next();
    // The last version drawn (the start, before the first): no frame of this process is newer.
    std::int64_t last() const { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::int64_t> value_;
};

// The process's counter, started at its first use with the time of that use.
FrameVersionCounter& frameVersionCounter();

// One simulator's picture consumers: the newest frame and its version, the pages that poll frames,
// the pages that hold an event stream open, the video status, what the video source learned about
// the simulator, the windows during which the simulator counts as watched, and the owner's stage
// sink. One per feed, made with it and never replaced; always owned by a std::shared_ptr (its
// timers and replies hold it weakly).
// Thread-safe. Lock order: the state lock, then the page claims' lock inside it; never the
// reverse. No lock is held while a connection is written or closed, the stage sink runs, a JPEG is
// made or the video source is asked to refresh.
class Viewers : public std::enable_shared_from_this<Viewers> {
  public:
    // Runs a frame reply on the "deliveries" threads; replies run concurrently with each other.
    using DeliveryQueue = std::function<void(core::UniqueFunction<void()> reply)>;
    // Receives every published frame, on the publishing thread, outside the lock.
    using StageSink = std::function<void(const FrameRef& frame)>;

    // A date long before any other, so that "a while ago" comparisons never overflow.
    static constexpr core::BootTime kDistantPast{std::numeric_limits<core::BootTime::rep>::min() / 4};
    // A page that asked or was answered this recently keeps the simulator watched.
    static constexpr std::chrono::seconds kActivePageWindow{2};
    // Open event streams get a keep-alive line this often.
    static constexpr std::chrono::seconds kKeepAliveInterval{15};
    // Drag moves closer together than this relay no touch point.
    static constexpr std::chrono::nanoseconds kTouchPointInterval{1'000'000'000 / 30};
    // A frame request parked this long gets the empty frame reply at the next release pass.
    static constexpr std::chrono::seconds kStaleRequestAge{20};
    // A page record with nothing parked that neither asked nor was answered this long goes.
    static constexpr std::chrono::seconds kIdlePageAge{30};
    // A page keeps at most this many requests parked, and as many send times.
    static constexpr std::size_t kMostParked = 2;
    // A meter whose window started longer ago than this reports no frame rate.
    static constexpr std::chrono::seconds kFreshRateWindow{2};

    // One page that polls frames.
    struct Page {
        access::VideoHolder holder;  // who made the record
        LinkMeter meter;             // its `quality` is the quality of the page's frames
        core::BootTime lastRequest{};
        std::optional<core::BootTime> lastAnswered;
        std::deque<core::BootTime> sentTimes;  // oldest first, at most 2
        std::int64_t lastDelivered = 0;        // the version last sent to the page
        std::deque<ParkedRequest> parked;      // oldest first, at most 2
    };

    // One page's open event stream.
    struct OpenPage {
        ViewerConnectionRef connection;
        access::VideoHolder holder;
        std::string pageID;
        bool isOpen = false;               // the stream's head has been written
        bool isSendingTouchPoint = false;  // a touch point write is in flight
    };

    // One frame reply to write.
    struct Delivery {
        ViewerConnectionRef connection;
        FrameRef frame;
        std::int64_t version = 0;
        Quality quality = Quality::best;
    };

    // What deciding a frame request gives, to be carried out once the lock is released.
    struct FrameOutcome {
        std::optional<Delivery> answer;     // the frame reply to write now
        ViewerConnectionRef displaced;      // gets the empty frame reply
        std::optional<Quality> newQuality;  // the page's meter changed its quality
        bool wake = false;                  // the video source should open its display
    };

    // What pages and the owner are told about the picture.
    struct VideoStatus {
        VideoState state = VideoState::starting;
        core::WebText message;

        bool operator==(const VideoStatus&) const = default;
    };

    // A touch position relayed to the other pages.
    struct TouchPoint {
        std::string name;   // the name shown for the person touching
        double across = 0;  // fraction of the screen's width
        double down = 0;    // fraction of the screen's height
    };

    // What removing holders leaves the caller to do once the lock is released.
    struct RemovedHolders {
        std::vector<ViewerConnectionRef> streams;  // the open pages' connections, to close
        std::vector<ViewerConnectionRef> parked;   // the parked frame requests, to answer
    };

    // Everything that changes, behind the viewers' lock. The feed, the page routes and input read
    // and write the fields directly, through withState. All dates are on the monotonic clock.
    struct State {
        explicit State(access::PageClaims& claims) : claims_(claims) {}

        std::weak_ptr<VideoSource> source;  // asked to refresh when the simulator becomes watched
        // Present only while the page id holds the use `frames` for the page's holder.
        std::map<std::string, Page> pages;
        // Keyed by the connection's identity, which holds the use `openPage` on the page id.
        std::map<const void*, OpenPage> openPages;
        FrameRef latest;                // the newest published frame; none once the display closed
        std::int64_t frameVersion = 0;  // the version of the newest publish; only grows
        VideoStatus status{VideoState::starting, core::WebText::key("common_msg_starting")};
        std::optional<simulators::Simulator> simulator;        // the booted simulator shown
        std::optional<std::pair<int, int>> nativeSize;         // the framebuffer's width and height
        int screenTurns = 0;                                   // 0 to 3
        int screenshotTurns = 0;                               // 0 to 3
        core::BootTime watchedUntil = kDistantPast;            // only moves forward
        std::map<access::VideoHolder, core::BootTime> visits;  // visiting until the date
        core::BootTime lastVisibleChange = kDistantPast;
        core::BootTime lastTouchPointSent = kDistantPast;
        bool isRetired = false;  // set once when the feed stops
        StageSink stageSink;

        // True when the simulator counts as watched at `now`: the watched-until date lies ahead, a
        // visit lasts past now, a page has a request parked, or a page asked or was answered less
        // than 2 s ago. Event streams alone and video peers do not count here.
        bool isWatched(core::BootTime now) const;

        // True when `holder` has an open page with `pageID`.
        bool hasOpenPage(const std::string& pageID, const access::VideoHolder& holder) const;
        // The holders of all open pages, one per open page.
        std::vector<access::VideoHolder> openPageHolders() const;

        // A connection of the page server ended: removes its open page and gives its claim back,
        // and drops its parked requests unanswered. Gives (page id, holder) when that was the
        // holder's last open page with that id, else none.
        std::optional<std::pair<std::string, access::VideoHolder>> removeConnection(const void* identity);

        // Removes the open pages, page records (with their parked requests) and visits of the
        // holders `picks` accepts, and gives their claims back. Gives the open pages' connections,
        // which the caller must close, and the parked requests, which it must answer. Changes
        // nothing when no holder is picked.
        RemovedHolders removeHolders(const std::function<bool(const access::VideoHolder&)>& picks);

        // Decides a frame request of page `pageID` by `holder` that already has `after`, at
        // `now`: answer it with the newest frame when the page has not had it, else park it (the
        // page's oldest parked request is displaced once two wait). Feeds the page's meter when
        // the request follows a sent frame. Retired viewers displace the request itself and change
        // nothing. The caller has claimed the page id.
        FrameOutcome parkOrAnswer(ViewerConnectionRef connection, const std::string& pageID,
                                  const access::VideoHolder& holder, std::int64_t after, core::BootTime now);

        // Takes out the requests parked 20 s or more at `now` (their pages count as answered now),
        // removes the page records idle for 30 s with their claims and the ended visits. Gives the
        // connections that get the empty frame reply.
        std::vector<ViewerConnectionRef> removeStale(core::BootTime now);

        // Each polling holder's link at `now`: its poorest page quality (the later page wins a
        // tie), with the page meter's frame rate when its window started at most 2 s ago, else 0.
        std::map<access::VideoHolder, VideoLink> videoLinks(core::BootTime now) const;

      private:
        access::PageClaims& claims_;
    };

    // `claims` are the feed's page claims, shared with its video peers. `clock` is the feed's and
    // must outlive the viewers and every timer they start. `deliveries` runs frame replies;
    // `timers` paces the keep-alive lines.
    Viewers(std::shared_ptr<access::PageClaims> claims, const core::Clock& clock, DeliveryQueue deliveries,
            std::shared_ptr<Timers> timers);
    Viewers(const Viewers&) = delete;
    Viewers& operator=(const Viewers&) = delete;

    // Runs `work` with the state under the lock and gives what it gives. `work` must not write or
    // close a connection, call the stage sink, or call the viewers or the video source.
    template <typename Work>
    auto withState(Work&& work) {
        return state_.with(std::forward<Work>(work));
    }

    const std::shared_ptr<access::PageClaims>& claims() const { return claims_; }
    const core::Clock& clock() const { return clock_; }

    // Publishes the video source's newest frame: stamps it with the next version, answers the
    // oldest parked request of every page that is still open (closed ones before it are dropped and
    // closed), hands it to the stage sink. `changed` tells whether its picture differs visibly from
    // the previous one. Called on the display's queue.
    void publishFrame(FrameRef frame, bool changed);

    // The feed stopped: every parked request gets the empty frame reply, every open page's
    // connection is closed, and from now on no page is registered. Retiring again does nothing.
    void retire();

    // The video source read the screen now, whether the picture changed or not.
    void noteFrameRead();
    // When the screen was last read, in milliseconds since 1970; 0 until the first read.
    std::int64_t frameReadAt() const { return frameReadAt_.load(std::memory_order_relaxed); }

    // A page asks for a frame newer than `after`: answered at once, or parked until the next
    // publish, a newer request of the page or 20 s. False, with nothing changed, when the page
    // claims refuse `pageID` to `holder` (another holder's, or a 17th page); the caller then sends
    // the claims' refusal. Called on the request's task; the frame reply runs on the deliveries.
    bool answerFrameRequest(ViewerConnectionRef connection, const std::string& pageID,
                            const access::VideoHolder& holder, std::int64_t after);

    // The holders `picks` accepts leave these viewers (State::removeHolders): their event streams
    // are closed and their parked frame requests get the empty frame reply with version 0, so that
    // their pages poll the simulator they see now from its start. A request ended without a reply
    // would be sent again by the browser, with this simulator's version, to the page's next one.
    void removeHolders(const std::function<bool(const access::VideoHolder&)>& picks);

    // The once-a-second pass: stale parked requests get the empty frame reply, idle page records
    // and ended visits go.
    void releaseStaleRequests();

    // Writes the frame reply of `delivery`: the frame's JPEG at the delivery's quality, or the
    // empty frame reply when no JPEG can be made. Blocks while the JPEG is made.
    void sendFrame(const Delivery& delivery);
    // Writes the empty frame reply with the current version. Takes the lock briefly.
    void sendNoFrame(const ViewerConnectionRef& connection);

    // Registers a new event stream before its head is written: false when the viewers are retired
    // or the page claims refuse `pageID` to `holder` (another holder's, or a 17th page).
    bool openPage(ViewerConnectionRef connection, const access::VideoHolder& holder,
                  const std::string& pageID);
    // The stream's head was written: the page gets touch points and keep-alive lines from now on.
    void beginOpenPage(const ViewerConnectionRef& connection);
    // The page `pageID` of `holder` left: its open pages go and their connections are closed.
    void closeOpenPages(const std::string& pageID, const access::VideoHolder& holder);

    // The holders of all open pages and those visiting now; holders that only poll frames are not.
    std::set<access::VideoHolder> watchingHolders();

    // Keeps the simulator watched for `duration` from now at least, and asks the video source to
    // open its display when nobody watched it before.
    void keepWatched(std::chrono::nanoseconds duration);
    // Counts `holder` as visiting for `duration` from now (replacing an earlier or later end), and
    // asks the video source to open its display when nobody watched it before.
    void noteVisit(const access::VideoHolder& holder, std::chrono::nanoseconds duration);

    // Relays where `toucher` touches to the open pages of the other holders. Drag moves
    // (`isMove`) closer than 1/30 s to the last relayed touch are dropped; a page still receiving
    // the previous touch point misses this one.
    void sendTouchPoint(const std::string& name, const access::VideoHolder& toucher, bool isMove,
                        double across, double down);

  private:
    void keepAlive(const ViewerConnectionRef& connection);
    void scheduleKeepAlive(const ViewerConnectionRef& connection);
    void wakeSource(const std::shared_ptr<VideoSource>& source);
    // Hands the frame reply of `delivery` to the deliveries.
    void deliver(Delivery delivery);

    const std::shared_ptr<access::PageClaims> claims_;
    const core::Clock& clock_;
    const DeliveryQueue deliveries_;
    const std::shared_ptr<Timers> timers_;
    std::atomic<std::int64_t> frameReadAt_{0};

    core::Guarded<State> state_;
};

// The event-stream line that carries a touch point: {"touchPoint":{"name","across","down"}} and a
// line feed.
std::string touchPointLine(const Viewers::TouchPoint& point);

}  // namespace lumvane::picture
