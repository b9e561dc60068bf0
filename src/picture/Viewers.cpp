/*
 * Matches the frames of one feed with the pages polling for them, and keeps the event streams that
 * carry touch points and keep-alive lines. A frame request is answered at once when a newer frame
 * than the page's last one exists, otherwise it is parked until publishFrame brings the next.
 * State changes and the matching page claims happen under the state lock; connections, timers and
 * the video source are called after it is released, from lists collected inside. Requests, visits
 * and keepWatched wake the video source when they turn an unwatched simulator into a watched one.
 * After retire, no page or request is stored again.
 */
#include "picture/Viewers.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/Log.h"
#include "picture/VideoSource.h"
#include "texts/JSONText.h"

namespace lumvane::picture {
namespace {

using access::PageClaims;
using access::VideoHolder;

// Read in both directions by the two functions below. A state without a row here is written as
// "starting", and its text is not recognised.
constexpr std::array<std::pair<VideoState, std::string_view>, 4> kVideoStates{{
    {VideoState::starting, "starting"},
    {VideoState::idle, "idle"},
    {VideoState::error, "error"},
    {VideoState::showing, "showing"},
}};

std::int64_t millisecondsSince1970(core::WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// When the page last asked or was answered.
core::BootTime lastTouched(const Viewers::Page& page) {
    // A page that was not answered yet falls back to its last request, since kDistantPast loses
    // against any real time.
    return std::max(page.lastAnswered.value_or(Viewers::kDistantPast), page.lastRequest);
}

// A page keeps the simulator watched while it has a request waiting or asked or was answered
// within the last two seconds.
bool isActive(const Viewers::Page& page, core::BootTime now) {
    // The bound is strict: a page last touched exactly one window ago no longer counts.
    return !page.parked.empty() || lastTouched(page) > now - Viewers::kActivePageWindow;
}

// A page that neither asked nor was answered for 30 s and has nothing waiting.
bool isIdle(const Viewers::Page& page, core::BootTime now) {
    return page.parked.empty() && lastTouched(page) <= now - Viewers::kIdlePageAge;
}

// Notes that the page was sent a frame at `now`; at most two send times are kept.
void noteSent(Viewers::Page& page, core::BootTime now) {
    page.sentTimes.push_back(now);
    // A page that takes frames without asking again loses its oldest send time, so the round trip
    // measured later starts at a more recent frame.
    while (page.sentTimes.size() > Viewers::kMostParked)
        page.sentTimes.pop_front();
    page.lastAnswered = now;
}

}  // namespace

std::string_view rawValue(VideoState state) {
    for (const auto& [value, raw] : kVideoStates) {
        if (value == state)
            return raw;
    }
    return "starting";
}

std::optional<VideoState> videoStateFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : kVideoStates) {
        if (text == raw)
            return value;
    }
    return std::nullopt;
}

// Starting at the wall clock's milliseconds keeps versions rising across restarts, as long as the
// clock is not set back and fewer than 1000 versions a second are drawn. Started at 5,000,000, the
// first version is 5,000,001; a run of 60 s with 3,600 frames ends at 5,003,600, while the next
// run starts at 5,060,000 or later.
FrameVersionCounter::FrameVersionCounter(core::WallTime start) : value_(millisecondsSince1970(start)) {}

std::int64_t FrameVersionCounter::next() {
    // fetch_add gives the value before the addition, so one is added to return the version just
    // drawn. Relaxed order is enough for distinct numbers; publishFrame stores the version under
    // the state lock, which orders the rest.
    return value_.fetch_add(1, std::memory_order_relaxed) + 1;
}

FrameVersionCounter& frameVersionCounter() {
    // One counter for the whole process, created on the first call, so two feeds cannot hand out
    // the same version.
    static FrameVersionCounter counter(core::Clock::system().now());
    return counter;
}

std::string touchPointLine(const Viewers::TouchPoint& point) {
    nlohmann::ordered_json object;
    object["name"] = point.name;
    object["across"] = point.across;
    object["down"] = point.down;
    // The ordered type keeps the keys as inserted: name, across, down. The newline added at the
    // end closes the event stream's line.
    nlohmann::ordered_json line;
    line["touchPoint"] = std::move(object);
    return core::encodeJSONText(line) + "\n";
}

// The state's queries and removals.

bool Viewers::State::isWatched(core::BootTime now) const {
    // Three things keep the simulator watched: the time set by keepWatched, a visit that has not
    // run out, or an active polling page. An open event stream alone does not count here.
    if (now < watchedUntil)
        return true;
    if (std::any_of(visits.begin(), visits.end(), [&](const auto& visit) { return visit.second > now; }))
        return true;
    return std::any_of(pages.begin(), pages.end(),
                       [&](const auto& entry) { return isActive(entry.second, now); });
}

bool Viewers::State::hasOpenPage(const std::string& pageID, const VideoHolder& holder) const {
    // The map is keyed by connection identity, so finding a page id needs a scan.
    return std::any_of(openPages.begin(), openPages.end(), [&](const auto& entry) {
        return entry.second.pageID == pageID && entry.second.holder == holder;
    });
}

// Gives one entry per open page, so a holder with two pages appears twice.
std::vector<VideoHolder> Viewers::State::openPageHolders() const {
    std::vector<VideoHolder> holders;
    holders.reserve(openPages.size());
    for (const auto& [identity, page] : openPages)
        holders.push_back(page.holder);
    return holders;
}

// Forgets a connection both as an event stream and as a parked request, without writing to it or
// closing it. The page and holder are returned when their last open stream went: with two streams
// of one page, removing the first gives nothing and removing the second gives the pair.
std::optional<std::pair<std::string, VideoHolder>> Viewers::State::removeConnection(const void* identity) {
    std::optional<OpenPage> removed;
    if (auto found = openPages.find(identity); found != openPages.end()) {
        removed = std::move(found->second);
        openPages.erase(found);
        claims_.releaseUse(removed->pageID, PageClaims::Use::openPage(identity));
    }
    // A parked request is filed under its page id, not its connection, so every page is searched.
    // The page records stay, along with their frames claim, until removeStale finds them idle.
    for (auto& [pageID, page] : pages) {
        std::erase_if(page.parked, [&](const ParkedRequest& request) {
            return request.connection->identity() == identity;
        });
    }
    if (!removed || hasOpenPage(removed->pageID, removed->holder))
        return std::nullopt;
    return std::pair{removed->pageID, removed->holder};
}

// Hands the connections back instead of closing them, so that the caller can do so outside the
// lock. `picks` itself runs under the lock and must not call back into the viewers.
Viewers::RemovedHolders Viewers::State::removeHolders(const std::function<bool(const VideoHolder&)>& picks) {
    RemovedHolders removed;
    for (auto entry = openPages.begin(); entry != openPages.end();) {
        if (!picks(entry->second.holder)) {
            ++entry;
            continue;
        }
        // The claim is released before the erase because it is named by the entry's own key and
        // page id.
        claims_.releaseUse(entry->second.pageID, PageClaims::Use::openPage(entry->first));
        removed.streams.push_back(std::move(entry->second.connection));
        entry = openPages.erase(entry);
    }
    for (auto entry = pages.begin(); entry != pages.end();) {
        if (!picks(entry->second.holder)) {
            ++entry;
            continue;
        }
        for (auto& request : entry->second.parked)
            removed.parked.push_back(std::move(request.connection));
        claims_.releaseUse(entry->first, PageClaims::Use::frames());
        entry = pages.erase(entry);
    }
    std::erase_if(visits, [&](const auto& visit) { return picks(visit.first); });
    return removed;
}

// Decides a request's fate under the lock and reports it: `answer` is a frame to send, `displaced`
// a connection owed an empty reply, `wake` whether the source must be told, `newQuality` a change
// to log.
Viewers::FrameOutcome Viewers::State::parkOrAnswer(ViewerConnectionRef connection, const std::string& pageID,
                                                   const VideoHolder& holder, std::int64_t after,
                                                   core::BootTime now) {
    FrameOutcome outcome;
    if (isRetired) {
        outcome.displaced = std::move(connection);
        return outcome;
    }
    const auto stored = pages.find(pageID);
    // The stored page is moved out here and put back at the end. A return in between would leave
    // an emptied record in the map.
    Page page = stored != pages.end() ? std::move(stored->second)
                                      : Page{.holder = holder, .meter = LinkMeter(now), .lastRequest = now};
    // A request may name an older version than the page was already given. With `after` 100,
    // lastDelivered 105 and the current version 105, the request is parked instead of being sent
    // 105 twice.
    const auto effectiveAfter = std::max(after, page.lastDelivered);
    // Must be worked out before lastRequest is set below, which would make the page look active
    // already.
    outcome.wake = stored == pages.end() || !isActive(page, now);
    // The time the page took to come back for its oldest unmatched frame.
    if (!page.sentTimes.empty()) {
        // Requests are paired with sent frames in order. A frame noted at 10.0 s and a request at
        // 10.2 s record a round trip of 0.2 s.
        const auto sentAt = page.sentTimes.front();
        page.sentTimes.pop_front();
        outcome.newQuality = page.meter.record(now, std::chrono::duration<double>(now - sentAt).count());
    }
    page.lastRequest = now;
    if (latest && effectiveAfter < frameVersion) {
        noteSent(page, now);
        page.lastDelivered = frameVersion;
        outcome.answer = Delivery{std::move(connection), latest, frameVersion, page.meter.quality};
    } else {
        // Nothing newer yet, so the request waits. When a third arrives while two are parked, the
        // oldest leaves the queue and gets an empty reply.
        page.parked.push_back(ParkedRequest{std::move(connection), effectiveAfter, holder, now});
        if (page.parked.size() > kMostParked) {
            outcome.displaced = std::move(page.parked.front().connection);
            page.parked.pop_front();
        }
    }
    pages.insert_or_assign(pageID, std::move(page));
    return outcome;
}

// First releases requests parked too long, then drops idle pages and expired visits. The caller
// answers the released connections after the lock.
std::vector<ViewerConnectionRef> Viewers::State::removeStale(core::BootTime now) {
    std::vector<ViewerConnectionRef> released;
    for (auto& [pageID, page] : pages) {
        const auto before = released.size();
        std::erase_if(page.parked, [&](ParkedRequest& request) {
            if (request.parkedAt > now - kStaleRequestAge)
                return false;
            released.push_back(std::move(request.connection));
            return true;
        });
        // Being released counts as an answer. Without this, a page whose last request is old could
        // be dropped as idle in the loop below, just as it is about to get its reply.
        if (released.size() > before)
            page.lastAnswered = now;
    }
    for (auto entry = pages.begin(); entry != pages.end();) {
        if (!isIdle(entry->second, now)) {
            ++entry;
            continue;
        }
        // The frames claim lasts as long as the page record, so both go together.
        claims_.releaseUse(entry->first, PageClaims::Use::frames());
        entry = pages.erase(entry);
    }
    std::erase_if(visits, [&](const auto& visit) { return visit.second <= now; });
    return released;
}

std::map<VideoHolder, VideoLink> Viewers::State::videoLinks(core::BootTime now) const {
    std::map<VideoHolder, VideoLink> links;
    for (const auto& [pageID, page] : pages) {
        // A measuring window that began too long ago says nothing about the present rate, so its
        // frame rate is reported as 0 while the quality is kept.
        const VideoLink link{page.meter.quality, page.meter.windowStart >= now - kFreshRateWindow
                                                     ? page.meter.framesPerSecond
                                                     : 0};
        auto [entry, isNew] = links.try_emplace(page.holder, link);
        // A holder with several pages gets one link, merged page by page through `poorer`.
        if (!isNew)
            entry->second = entry->second.poorer(link);
    }
    return links;
}

// The viewers.

Viewers::Viewers(std::shared_ptr<PageClaims> claims, const core::Clock& clock, DeliveryQueue deliveries,
                 std::shared_ptr<Timers> timers)
    : claims_(std::move(claims)),
      clock_(clock),
      deliveries_(std::move(deliveries)),
      timers_(std::move(timers)),
      state_(*claims_) {}

// Stores the frame and takes at most one waiting request from each page under the lock, then
// closes, notifies and delivers outside it.
void Viewers::publishFrame(FrameRef frame, bool changed) {
    const auto now = clock_.sinceBoot();
    std::vector<Delivery> collected;
    std::vector<ViewerConnectionRef> abandoned;
    StageSink sink;
    state_.with([&](State& state) {
        state.latest = frame;
        // Drawn under the lock, together with storing the frame, so that a request never sees a
        // new version with an old picture and the versions of these viewers only rise.
        const auto version = frameVersionCounter().next();
        state.frameVersion = version;
        if (changed)
            state.lastVisibleChange = now;
        for (auto& [pageID, page] : state.pages) {
            // Counted for pages with no waiting request too, so the meter knows of frames the page
            // was too slow to ask for.
            page.meter.offered += 1;
            // A request its page abandoned would take the frame meant for the page's next one.
            while (!page.parked.empty() && page.parked.front().connection->isClosed()) {
                // Only set aside here; the connection is closed once the lock is free.
                abandoned.push_back(std::move(page.parked.front().connection));
                page.parked.pop_front();
            }
            if (page.parked.empty())
                continue;
            // Only the oldest request is answered: the page asks again once it has this frame,
            // and a second waiting request takes the next one.
            auto request = std::move(page.parked.front());
            page.parked.pop_front();
            // The round trip starts when the frame is assigned, so it includes the time spent in
            // the delivery queue and in encoding.
            noteSent(page, now);
            page.lastDelivered = version;
            collected.push_back(Delivery{std::move(request.connection), frame, version, page.meter.quality});
        }
        // Copied out so that the sink runs without the lock and may call the viewers.
        sink = state.stageSink;
    });
    for (const auto& connection : abandoned)
        connection->close();
    if (sink)
        sink(frame);
    for (auto& delivery : collected)
        deliver(std::move(delivery));
}

void Viewers::retire() {
    std::vector<ViewerConnectionRef> parked;
    std::vector<ViewerConnectionRef> streams;
    state_.with([&](State& state) {
        // Set in the same locked step that empties the maps: parkOrAnswer and openPage check it
        // under the lock, so nothing can be added after the clearing.
        state.isRetired = true;
        for (auto& [pageID, page] : state.pages) {
            for (auto& request : page.parked)
                parked.push_back(std::move(request.connection));
            claims_->releaseUse(pageID, PageClaims::Use::frames());
        }
        state.pages.clear();
        for (auto& [identity, page] : state.openPages) {
            streams.push_back(std::move(page.connection));
            claims_->releaseUse(page.pageID, PageClaims::Use::openPage(identity));
        }
        state.openPages.clear();
        state.visits.clear();
    });
    // Polling pages get an empty reply on a connection that stays alive, while event streams are
    // ended. sendNoFrame takes the state lock itself, so this has to wait until the block above is
    // done.
    for (const auto& connection : parked)
        sendNoFrame(connection);
    for (const auto& connection : streams)
        connection->close();
}

// Returns false, with nothing stored or written, when the page id cannot be claimed for this
// holder. Otherwise the request is answered, parked or given an empty reply.
bool Viewers::answerFrameRequest(ViewerConnectionRef connection, const std::string& pageID,
                                 const VideoHolder& holder, std::int64_t after) {
    const auto now = clock_.sinceBoot();
    // A version this process never drew comes from an earlier run whose clock was ahead: the page
    // would wait for frames that never come, so it is served as a page that has nothing yet.
    if (after > frameVersionCounter().last())
        after = 0;
    FrameOutcome outcome;
    const bool claimed = state_.with([&](State& state) {
        // Retired viewers only check that the page id is free or the holder's: nothing is kept.
        const auto use = state.isRetired ? PageClaims::Use::request() : PageClaims::Use::frames();
        // Claiming and storing share one locked step, so a removal on another thread cannot
        // release the claim between the two.
        if (!claims_->claimUse(pageID, holder, use))
            return false;
        outcome = state.parkOrAnswer(std::move(connection), pageID, holder, after, now);
        return true;
    });
    if (!claimed)
        return false;
    if (outcome.newQuality)
        core::log("video for " + pageID + " now at " + std::string(rawValue(*outcome.newQuality)) +
                  " quality");
    // The source is called without the viewers' lock because requestRefresh looks at the source's
    // own state, and the two locks must not be held together.
    if (outcome.wake)
        wakeSource(withState([](State& state) { return state.source.lock(); }));
    if (outcome.displaced)
        sendNoFrame(outcome.displaced);
    if (outcome.answer)
        deliver(std::move(*outcome.answer));
    return true;
}

// The parked requests are answered with version 0 rather than the current one that sendNoFrame
// would give.
void Viewers::removeHolders(const std::function<bool(const VideoHolder&)>& picks) {
    const auto removed = withState([&](State& state) { return state.removeHolders(picks); });
    for (const auto& connection : removed.streams)
        connection->close();
    for (const auto& connection : removed.parked)
        connection->writeNoFrame(0);
}

void Viewers::releaseStaleRequests() {
    const auto now = clock_.sinceBoot();
    const auto released = withState([&](State& state) { return state.removeStale(now); });
    for (const auto& connection : released)
        sendNoFrame(connection);
}

void Viewers::deliver(Delivery delivery) {
    // Held strongly: a reply already promised is written even if the feed goes meanwhile.
    auto reply = [viewers = shared_from_this(), delivery = std::move(delivery)] {
        viewers->sendFrame(delivery);
    };
    // The JPEG is made inside the reply, so the publishing thread leaves that work to the delivery
    // queue.
    deliveries_(std::move(reply));
}

void Viewers::noteFrameRead() {
    // Wall time in milliseconds, kept in an atomic so that noting a read needs no lock.
    frameReadAt_.store(millisecondsSince1970(clock_.now()), std::memory_order_relaxed);
}

void Viewers::sendFrame(const Delivery& delivery) {
    auto jpeg = delivery.frame->jpeg(delivery.quality);
    if (!jpeg) {
        // A frame that gives no JPEG still owes the request a reply, or the page would go on
        // waiting.
        sendNoFrame(delivery.connection);
        return;
    }
    // The version is the one fixed when the frame was assigned; a newer frame may have been
    // published since.
    delivery.connection->writeFrame(delivery.version, delivery.frame->quarterTurns(), std::move(*jpeg));
}

// Takes the state lock to read the current version, so it must not be called while that lock is
// held.
void Viewers::sendNoFrame(const ViewerConnectionRef& connection) {
    const auto version = withState([](State& state) { return state.frameVersion; });
    connection->writeNoFrame(version);
}

// Open pages and watching.

bool Viewers::openPage(ViewerConnectionRef connection, const VideoHolder& holder, const std::string& pageID) {
    return state_.with([&](State& state) {
        if (state.isRetired)
            return false;
        // Read before `connection` is moved into the entry below.
        const auto* identity = connection->identity();
        if (!claims_->claimUse(pageID, holder, PageClaims::Use::openPage(identity)))
            return false;
        // Creates an empty entry for an unknown connection; its null connection tells it from one
        // being replaced.
        auto& entry = state.openPages[identity];
        const auto replaced = entry.connection ? std::optional(entry.pageID) : std::nullopt;
        entry = OpenPage{std::move(connection), holder, pageID};
        // Moving a connection from page "A" to "B" claims B first and then releases A. Opening "A"
        // again releases nothing, since that would give up the claim just made.
        if (replaced && *replaced != pageID)
            claims_->releaseUse(*replaced, PageClaims::Use::openPage(identity));
        return true;
    });
}

// Touch points skip a page until it is marked here. The keep-alive is scheduled even if the page
// has gone meanwhile; keepAlive then finds no entry and stops.
void Viewers::beginOpenPage(const ViewerConnectionRef& connection) {
    withState([&](State& state) {
        if (auto found = state.openPages.find(connection->identity()); found != state.openPages.end())
            found->second.isOpen = true;
    });
    scheduleKeepAlive(connection);
}

void Viewers::scheduleKeepAlive(const ViewerConnectionRef& connection) {
    // The timer holds the viewers weakly, so a waiting keep-alive does not prolong the feed's
    // life, but it does hold the connection.
    auto next = [weak = weak_from_this(), connection] {
        if (auto viewers = weak.lock())
            viewers->keepAlive(connection);
    };
    timers_->after(kKeepAliveInterval, std::move(next));
}

// One link of a chain: the timer calls this, the line is written, and its completion sets the next
// timer. A slow connection therefore has no second keep-alive line queued by the same chain, which
// ends once the page is no longer open.
void Viewers::keepAlive(const ViewerConnectionRef& connection) {
    const bool isOpenPage =
        withState([&](State& state) { return state.openPages.contains(connection->identity()); });
    if (!isOpenPage)
        return;
    auto sent = [weak = weak_from_this(), connection](bool written) {
        auto viewers = weak.lock();
        if (!written) {
            connection->close();
        } else if (viewers) {
            viewers->scheduleKeepAlive(connection);
        }
    };
    // When the line was not queued, `sent` is not called, so the connection has to be closed here.
    if (!connection->writeEventLine("\n", std::move(sent)))
        connection->close();
}

// Both page id and holder must match. The entries are gone before the connections close, so a
// later removeConnection finds no open page for them.
void Viewers::closeOpenPages(const std::string& pageID, const VideoHolder& holder) {
    std::vector<ViewerConnectionRef> leaving;
    withState([&](State& state) {
        for (auto entry = state.openPages.begin(); entry != state.openPages.end();) {
            if (entry->second.pageID != pageID || entry->second.holder != holder) {
                ++entry;
                continue;
            }
            claims_->releaseUse(pageID, PageClaims::Use::openPage(entry->first));
            leaving.push_back(std::move(entry->second.connection));
            entry = state.openPages.erase(entry);
        }
    });
    for (const auto& connection : leaving)
        connection->close();
}

// Lists holders with an open page or a running visit, once each. Polling for frames alone does not
// put a holder here, unlike in isWatched.
std::set<VideoHolder> Viewers::watchingHolders() {
    const auto now = clock_.sinceBoot();
    return withState([&](State& state) {
        std::set<VideoHolder> holders;
        for (const auto& [identity, page] : state.openPages)
            holders.insert(page.holder);
        for (const auto& [holder, until] : state.visits) {
            if (until > now)
                holders.insert(holder);
        }
        return holders;
    });
}

void Viewers::keepWatched(std::chrono::nanoseconds duration) {
    const auto now = clock_.sinceBoot();
    const auto until = now + duration;
    auto source = withState([&](State& state) {
        // Asked before the time is extended; afterwards the answer would be yes and the source
        // would not be woken.
        auto wake = state.isWatched(now) ? nullptr : state.source.lock();
        // A shorter request does not cut a longer one: watched until 100 s, a call at 95 s for 3 s
        // leaves 100 s.
        state.watchedUntil = std::max(state.watchedUntil, until);
        return wake;
    });
    wakeSource(source);
}

void Viewers::noteVisit(const VideoHolder& holder, std::chrono::nanoseconds duration) {
    const auto now = clock_.sinceBoot();
    auto source = withState([&](State& state) {
        auto wake = state.isWatched(now) ? nullptr : state.source.lock();
        // Replaces the holder's earlier end time, even with a sooner one, unlike keepWatched.
        state.visits[holder] = now + duration;
        return wake;
    });
    wakeSource(source);
}

// A null source means that the simulator was already watched or that the source is gone.
void Viewers::wakeSource(const std::shared_ptr<VideoSource>& source) {
    if (source)
        source->requestRefresh();
}

void Viewers::sendTouchPoint(const std::string& name, const VideoHolder& toucher, bool isMove, double across,
                             double down) {
    const auto now = clock_.sinceBoot();
    std::vector<ViewerConnectionRef> targets;
    withState([&](State& state) {
        // Only moves are held back by the interval; other touches pass at once and restart it for
        // the moves that follow. Returning here leaves `targets` empty, which ends the call.
        if (isMove && now - state.lastTouchPointSent < kTouchPointInterval)
            return;
        state.lastTouchPointSent = now;
        for (auto& [identity, page] : state.openPages) {
            // Skips the toucher's own pages and those whose previous touch line is still being
            // written, so a slow page misses points instead of gathering a backlog.
            if (!page.isOpen || page.holder == toucher || page.isSendingTouchPoint)
                continue;
            page.isSendingTouchPoint = true;
            targets.push_back(page.connection);
        }
    });
    if (targets.empty())
        return;
    const auto line = touchPointLine(TouchPoint{name, across, down});
    for (const auto& connection : targets) {
        // Runs when the line was written or failed, and looks the page up again by identity
        // because it may have been removed meanwhile.
        auto clear = [weak = weak_from_this(), identity = connection->identity()](bool) {
            if (auto viewers = weak.lock()) {
                viewers->withState([&](State& state) {
                    if (auto found = state.openPages.find(identity); found != state.openPages.end())
                        found->second.isSendingTouchPoint = false;
                });
            }
        };
        // A connection that is ending takes no line; its flag is cleared so a later touch is tried.
        if (!connection->writeEventLine(line, clear))
            clear(false);
    }
}

}  // namespace lumvane::picture
