/*
 * Keeps one live video peer per page and feeds them all the same upright picture. A connect is
 * posted to the WebRTC context, claims the page, stores the peer, starts it and answers once the
 * start has an outcome. Apart from a replacement, peers leave the map through peerEnded, which
 * their ended callback runs, so the other methods copy peers out under mutex_ and end them after
 * releasing it. Frames come in through takeFrame, and a numbered chain of timers resends the last
 * one while the screen is still.
 */
#include "picture/VideoPeersImpl.h"

#include <libyuv/rotate.h>

#include <vector>

#include "base/Clock.h"
#include "picture/VideoSource.h"
#include "picture/WebRTCContext.h"

namespace lumvane::picture {
namespace {

// The frame's picture turned by the screen's quarter turns, so that the page sees it upright:
// one turn of the screen is undone by three quarter turns of the pixels.
PictureRef upright(const DisplayFrame& frame) {
    // The % operator keeps the sign of its left side, so the second step brings the result into 0
    // to 3: -1 gives -1, then 3, and 5 gives 1.
    const int turns = ((frame.quarterTurns % 4) + 4) % 4;
    // An unturned picture is returned without a copy. A missing buffer comes back as null, which
    // pushFrame takes as nothing to send.
    if (turns == 0 || !frame.buffer)
        return frame.buffer;
    const auto& from = *frame.buffer;
    const bool sideways = turns % 2 == 1;
    // An odd number of turns swaps the sides: a 1200 by 2600 picture under one turn is written
    // into one of 2600 by 1200.
    auto to = Picture::make(sideways ? from.height : from.width, sideways ? from.width : from.height);
    const auto mode = turns == 1 ? libyuv::kRotate270 : turns == 2 ? libyuv::kRotate180 : libyuv::kRotate90;
    libyuv::I420Rotate(from.luma.data(), from.lumaStride, from.cb.data(), from.chromaStride, from.cr.data(),
                       from.chromaStride, to->luma.data(), to->lumaStride, to->cb.data(), to->chromaStride,
                       to->cr.data(), to->chromaStride, from.width, from.height, mode);
    return to;
}

}  // namespace

VideoPeersImpl::VideoPeersImpl(Setup setup) : setup_(std::move(setup)) {}

VideoPeersImpl::~VideoPeersImpl() {
    std::scoped_lock lock(mutex_);
    state_.heartbeat.reset();
}

void VideoPeersImpl::connect(const std::string& pageID, const std::string& offer,
                             const access::VideoHolder& holder, Answered answered) {
    // Both the posted work and the refusal below may have to answer, so they share the one
    // callback.
    auto shared = std::make_shared<Answered>(std::move(answered));
    auto work = [weak = weak_from_this(), pageID, offer, holder, shared] {
        if (auto set = weak.lock())
            set->connectOnContext(pageID, offer, holder, std::move(*shared));
        else
            (*shared)(core::Failure(ConnectFailure::of(VideoPeerError::retired)));
    };
    if (!setup_.context.post(std::move(work)) && *shared)
        (*shared)(core::Failure(ConnectFailure::of(VideoPeerError::retired)));
}

// The peer is stored before it is started, so that a retire or closePeer during the start finds it
// in the map and can end it.
void VideoPeersImpl::connectOnContext(const std::string& pageID, const std::string& offer,
                                      const access::VideoHolder& holder, Answered answered) {
    auto peer = VideoPeer::make({.pageID = pageID,
                                 .holder = holder,
                                 .ended =
                                     [weak = weak_from_this()](VideoPeer& ended) {
                                         if (auto set = weak.lock())
                                             set->peerEnded(ended);
                                     },
                                 .context = setup_.context,
                                 .clock = setup_.clock,
                                 .connectWait = setup_.connectWait,
                                 .gatheringWait = setup_.gatheringWait});
    std::shared_ptr<VideoPeer> replaced;
    {
        std::scoped_lock lock(mutex_);
        const bool retired = state_.isRetired;
        // A retired set still checks that the page belongs to this holder, but takes no video use:
        // no peer gets stored, so no peerEnded would give it back.
        const auto use = retired ? access::PageClaims::Use::request() : access::PageClaims::Use::video();
        if (!setup_.claims->claimUse(pageID, holder, use))
            return answered(core::Failure(ConnectFailure::of(VideoPeerError::pageBelongsToAnother)));
        if (retired)
            return answered(core::Failure(ConnectFailure::of(VideoPeerError::retired)));
        auto& stored = state_.peers[pageID];
        // The replaced peer's end finds the new one under the page and leaves the claim held.
        replaced = std::exchange(stored, peer);
        setCount();
        armHeartbeat();
    }
    // Ended after the lock is released, because the ended callback comes back through peerEnded,
    // which locks mutex_ itself.
    if (replaced)
        replaced->end();
    // The callback holds the peer and the set weakly, so that a start in progress doesn't keep
    // either of them alive.
    auto done = [weak = weak_from_this(), weakPeer = std::weak_ptr(peer), answered](ConnectOutcome outcome) {
        auto set = weak.lock();
        auto started = weakPeer.lock();
        if (!set || !started)
            return answered(core::Failure(ConnectFailure::of(VideoPeerError::retired)));
        set->started(started, std::move(outcome), answered);
    };
    peer->start(offer, std::move(done));
}

void VideoPeersImpl::started(const std::shared_ptr<VideoPeer>& peer, ConnectOutcome outcome,
                             const Answered& answered) {
    std::optional<VideoPeerError> gone;
    {
        // While it was starting, the peer may have been closed, or replaced by a newer connect for
        // the same page. Comparing the pointers as well as the page catches the second case.
        std::scoped_lock lock(mutex_);
        const auto stored = state_.peers.find(peer->pageID());
        if (stored == state_.peers.end() || stored->second != peer)
            gone = state_.isRetired ? VideoPeerError::retired : VideoPeerError::couldNotStart;
    }
    // Losing its place in the map outranks the start's own result: a peer that started well but
    // was replaced is still ended and answered with couldNotStart.
    if (gone || !outcome) {
        peer->end();
        return answered(core::Failure(gone ? ConnectFailure::of(*gone) : outcome.error()));
    }
    std::shared_ptr<VideoSource> source;
    {
        std::scoped_lock lock(mutex_);
        source = state_.videoSource.lock();
    }
    // The display may be closed because nobody was watching. The new peer is already counted, so
    // the refresh this asks for finds the screen wanted.
    if (source)
        source->requestRefresh();
    {
        // Sends the last frame at once, so that a page joining a still screen needn't wait for a
        // change or a heartbeat.
        std::scoped_lock lock(mutex_);
        pushFrame();
    }
    answered(std::move(outcome));
}

void VideoPeersImpl::peerEnded(VideoPeer& peer) {
    std::scoped_lock lock(mutex_);
    const auto stored = state_.peers.find(peer.pageID());
    // A replaced peer no longer matches the entry under its page, so its end neither erases its
    // successor nor releases the successor's claim.
    if (stored != state_.peers.end() && stored->second.get() == &peer) {
        state_.peers.erase(stored);
        setup_.claims->releaseUse(peer.pageID(), access::PageClaims::Use::video());
    }
    setCount();
    armHeartbeat();
}

// False means that the claims refused this holder the page. A page without a peer still gives
// true, so closing twice does no harm.
bool VideoPeersImpl::closePeer(const std::string& pageID, const access::VideoHolder& holder) {
    std::shared_ptr<VideoPeer> peer;
    {
        std::scoped_lock lock(mutex_);
        if (!setup_.claims->claimUse(pageID, holder, access::PageClaims::Use::request()))
            return false;
        if (const auto stored = state_.peers.find(pageID); stored != state_.peers.end())
            peer = stored->second;
    }
    if (peer)
        peer->end();
    return true;
}

// `picks` runs with mutex_ held, so it must not call a method of this set that takes the lock. The
// copied pointers keep the peers alive while peerEnded erases them from the map.
void VideoPeersImpl::endHolders(const std::function<bool(const access::VideoHolder&)>& picks) {
    std::vector<std::shared_ptr<VideoPeer>> picked;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& [page, peer] : state_.peers)
            if (picks(peer->holder()))
                picked.push_back(peer);
    }
    // Each end takes the peer out of the set and gives its page's video use back (peerEnded).
    for (const auto& peer : picked)
        peer->end();
}

void VideoPeersImpl::retire() {
    std::vector<std::shared_ptr<VideoPeer>> peers;
    {
        std::scoped_lock lock(mutex_);
        // Set under the same lock that collects the peers: a connect is either stored in time to
        // be collected here or sees the flag and is refused.
        state_.isRetired = true;
        state_.lastFrame.reset();
        state_.upright.reset();
        armHeartbeat();
        for (const auto& [page, peer] : state_.peers)
            peers.push_back(peer);
    }
    for (const auto& peer : peers)
        peer->end();
}

void VideoPeersImpl::takeFrame(const DisplayFrame& frame) {
    // Turned outside the lock, and only while a peer wants it.
    auto turned = peerCount() > 0 ? upright(frame) : nullptr;
    std::scoped_lock lock(mutex_);
    state_.lastFrame = frame;
    // Null when no peer was counted above. If one joined in between, pushFrame turns the frame
    // itself.
    state_.upright = std::move(turned);
    state_.isScreenRead = true;
    pushFrame();
    armHeartbeat();
}

// Clearing the number ends the resends, as the pending beat no longer matches. The last frame
// stays, and a peer that starts later still gets it once.
void VideoPeersImpl::displayClosed() {
    std::scoped_lock lock(mutex_);
    state_.isScreenRead = false;
    state_.heartbeat.reset();
}

std::set<access::VideoHolder> VideoPeersImpl::holders() const {
    std::scoped_lock lock(mutex_);
    std::set<access::VideoHolder> holders;
    for (const auto& [page, peer] : state_.peers)
        holders.insert(peer->holder());
    return holders;
}

std::unordered_map<access::VideoHolder, VideoReading> VideoPeersImpl::readings() const {
    std::vector<std::shared_ptr<VideoPeer>> peers;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& [page, peer] : state_.peers)
            peers.push_back(peer);
    }
    std::unordered_map<access::VideoHolder, VideoReading> readings;
    // The peers are asked after the lock is released, since a peer's own lock must not be taken
    // under it. One without outbound figures is skipped, and several peers of one holder are
    // merged into one reading.
    for (const auto& peer : peers) {
        const auto outbound = peer->outbound();
        if (!outbound)
            continue;
        const VideoReading reading{outbound->framesPerSecond, outbound->roundTrip};
        const auto [entry, added] = readings.try_emplace(peer->holder(), reading);
        if (!added)
            entry->second = entry->second.merged(reading);
    }
    return readings;
}

void VideoPeersImpl::setVideoSource(std::weak_ptr<VideoSource> source) {
    std::scoped_lock lock(mutex_);
    state_.videoSource = std::move(source);
}

void VideoPeersImpl::setCount() {
    peerCount_.store(static_cast<std::int64_t>(state_.peers.size()), std::memory_order_relaxed);
}

void VideoPeersImpl::pushFrame() {
    if (state_.peers.empty() || !state_.lastFrame)
        return;
    if (!state_.upright)
        state_.upright = upright(*state_.lastFrame);
    if (!state_.upright)
        return;
    // Noted only when a picture really goes out, because beat measures the stillness from here.
    state_.lastSentAt = setup_.clock.sinceBoot();
    for (const auto& [page, peer] : state_.peers)
        peer->push(state_.upright);
}

void VideoPeersImpl::armHeartbeat() {
    if (state_.peers.empty() || !state_.isScreenRead || state_.isRetired) {
        state_.heartbeat.reset();
        return;
    }
    if (state_.heartbeat)
        return;
    // A new number makes older timers harmless. If beat 1 is pending when the last peer leaves and
    // another joins, the new chain is 2, and beat 1 stops when it fires, so two chains never run
    // side by side.
    const auto number = ++state_.heartbeats;
    state_.heartbeat = number;
    scheduleBeat(number, setup_.heartbeat);
}

// Called with mutex_ held, and beat takes that lock, so a timer must not run the beat before it
// returns.
void VideoPeersImpl::scheduleBeat(std::uint64_t number, std::chrono::milliseconds wait) {
    auto beat = [weak = weak_from_this(), number] {
        if (auto set = weak.lock())
            set->beat(number);
    };
    if (setup_.heartbeatTimer)
        setup_.heartbeatTimer(wait, std::move(beat));
    else
        setup_.context.postAfter(static_cast<unsigned>(wait.count()), std::move(beat));
}

// A still screen keeps reaching the pages: the last frame goes again once none was sent for a
// heartbeat; a newer frame postpones the resend to a heartbeat after it.
void VideoPeersImpl::beat(std::uint64_t number) {
    std::scoped_lock lock(mutex_);
    // An empty heartbeat also differs from any number, so a stopped chain ends here.
    if (state_.heartbeat != number)
        return;
    const auto period = std::chrono::duration_cast<core::BootTime>(setup_.heartbeat);
    const auto now = setup_.clock.sinceBoot();
    // With a heartbeat of 1000 ms and a frame sent 300 ms ago, nothing is sent and the next beat
    // comes in 700 ms. If nothing was ever sent, a full period counts as passed and the frame goes
    // now.
    auto since = state_.lastSentAt ? std::max(core::BootTime(0), now - *state_.lastSentAt) : period;
    auto wait = period;
    if (since >= period)
        pushFrame();
    else
        wait = period - since;
    // Rounded up, so that a remainder below a millisecond doesn't become a wait of zero and a beat
    // that comes too early.
    scheduleBeat(number, std::chrono::ceil<std::chrono::milliseconds>(wait));
}

}  // namespace lumvane::picture
