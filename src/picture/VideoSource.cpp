/*
 * Opens the target simulator's display while a viewer or a video peer wants it, and passes its
 * pictures on to both. refresh decides between opening, closing and leaving things as they are;
 * showOpened then starts the display, whose callbacks lead to handleFrame and handleStillFrame.
 * Each opening gets a number from openings_, by which late timers and late closings notice that a
 * newer display has taken over. The source's own state and the viewers' state have separate locks,
 * taken one after the other and not nested.
 */
#include "picture/VideoSource.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "base/Log.h"
#include "picture/Frame.h"
#include "picture/HardwareJPEG.h"
#include "picture/VideoPeers.h"
#include "picture/Viewers.h"
#include "texts/PictureTexts.h"

namespace lumvane::picture {
namespace {

using simulators::Simulator;

// How the log writes the first-picture wait.
constexpr std::string_view kFirstPictureWaitText = "5.0 seconds";
static_assert(VideoSource::kFirstPictureWait == std::chrono::seconds(5), "the log text names the wait");

// Resumes the awaiting coroutine on the main executor. Should the main executor drop the work
// (it is stopping), the coroutine is destroyed without resuming.
asio::awaitable<void> resumeOn(core::MainExecutor& main) {
    // The handler can be moved but not copied; behind a shared_ptr, the posted function can be
    // copied.
    auto initiate = [&main](auto handler) {
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        main.post([held] { (*held)(); });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiate),
                                                                          asio::use_awaitable);
}

}  // namespace

std::string simulatorLine(const Simulator& simulator) {
    return simulator.name + " · " + simulator.system;
}

VideoSource::VideoSource(Setup setup)
    : setup_(std::move(setup)), encoder_(std::make_shared<HardwareJPEG>()) {}

VideoSource::~VideoSource() = default;

// Gives the simulator only if it is booted, otherwise the text to show in its place: one for a
// target that is listed but shut down, another for one that isn't listed.
std::variant<Simulator, core::WebText> VideoSource::lookUpTarget(const std::vector<Simulator>& listing,
                                                                 const std::string& targetID) {
    for (const auto& simulator : listing) {
        if (simulator.identifier != targetID)
            continue;
        if (simulator.isBooted)
            return simulator;
        return core::WebText(texts::server_msg_shut_down(simulator.name));
    }
    return core::WebText(texts::server_msg_no_simulator_booted());
}

asio::awaitable<void> VideoSource::refresh(std::vector<Simulator> listing) {
    // Keeps the source alive while the coroutine is suspended, as members are used again after
    // each co_await.
    const auto self = shared_from_this();
    auto found = lookUpTarget(listing, setup_.targetID);
    if (auto* message = std::get_if<core::WebText>(&found)) {
        // With no booted target the display is closed whether or not somebody is watching, and the
        // viewers get the message instead of a simulator.
        closeDisplay();
        setup_.viewers->withState([&](Viewers::State& state) {
            state.status = {VideoState::idle, std::move(*message)};
            state.simulator.reset();
        });
        co_return;
    }
    const auto target = std::get<Simulator>(std::move(found));
    if (!isWanted()) {
        if (withState([](State& state) { return state.display != nullptr; }))
            core::log("stopped showing " + target.name + ": nobody is watching");
        // Also without a display: it clears the viewers' latest frame.
        closeDisplay();
        setup_.viewers->withState([&](Viewers::State& state) {
            state.status = {VideoState::idle, core::WebText::plain(simulatorLine(target))};
            state.simulator = target;
        });
        co_return;
    }
    // A display that is already open stays, so repeated refreshes don't restart it.
    if (withState([](State& state) { return state.display != nullptr; }))
        co_return;
    auto display = co_await setup_.open(target.identifier);
    // The opening may finish on another executor; the steps that follow belong on the main one.
    co_await resumeOn(*setup_.main);
    if (display) {
        showOpened(std::move(display), target);
    } else {
        noteFailedOpening(target);
    }
}

void VideoSource::showOpened(std::shared_ptr<Display> display, const Simulator& target) {
    // Done before start, so that the very first frame finds `shown` set and hasReadAFrame false.
    // The change detector is reset too, so that it doesn't compare with the previous display's
    // pictures.
    const auto opening = withState([&](State& state) {
        state.display = display;
        state.shown = target;
        state.hasReadAFrame = false;
        state.changes.reset();
        // fetch_add returns the old value, so the first opening is number 1.
        return openings_.fetch_add(1) + 1;
    });
    std::weak_ptr<VideoSource> weak = weak_from_this();
    // The source owns the display, so callbacks holding the source strongly would form a cycle and
    // neither would be freed.
    auto onFrame = [weak](const DisplayFrame& frame) {
        if (auto source = weak.lock())
            source->handleFrame(frame);
    };
    auto onStill = [weak] {
        if (auto source = weak.lock())
            source->handleStillFrame();
    };
    display->start(std::move(onFrame), std::move(onStill));
    core::log("showing " + target.name + " from its own screen");
    setup_.viewers->withState([&](Viewers::State& state) {
        // Shown before any picture has arrived. If none comes in time, watchFirstPicture turns
        // this into an error, and a later first frame turns it back.
        state.status = {VideoState::showing, core::WebText::plain(simulatorLine(target))};
        state.simulator = target;
    });
    // The timer's callback only passes the check on to the main executor.
    auto watch = [weak, opening, target, main = setup_.main] {
        main->post([weak, opening, target] {
            if (auto source = weak.lock())
                source->watchFirstPicture(opening, target);
        });
    };
    setup_.timers->after(kFirstPictureWait, std::move(watch));
}

void VideoSource::noteFailedOpening(const Simulator& target) {
    // Logged only on the way into the error state, so that repeated failed refreshes don't fill
    // the log. The status itself is written each time.
    const bool wasFailing = setup_.viewers->withState(
        [](Viewers::State& state) { return state.status.state == VideoState::error; });
    if (!wasFailing)
        core::log("could not read the screen of " + target.name);
    setup_.viewers->withState([&](Viewers::State& state) {
        state.status = {VideoState::error,
                        core::WebText(texts::server_msg_could_not_read_screen(target.name))};
        state.simulator = target;
    });
}

void VideoSource::watchFirstPicture(std::uint64_t opening, const Simulator& simulator) {
    const bool isUnread = withState([&](State& state) {
        // A timer from opening 3 does nothing once opening 4 exists, or when the display is closed
        // or has delivered a picture. The display stays open after an error, so a late picture can
        // still clear it.
        return state.display != nullptr && openings_.load() == opening && !state.hasReadAFrame;
    });
    if (!isUnread)
        return;
    core::log("no picture from the screen of " + simulator.name + " in " +
              std::string(kFirstPictureWaitText) + ": it cannot be read");
    setup_.viewers->withState([&](Viewers::State& state) {
        state.status = {VideoState::error,
                        core::WebText(texts::server_msg_could_not_read_screen(simulator.name))};
        state.simulator = simulator;
    });
}

bool VideoSource::isWatchedNow() {
    const auto now = setup_.clock->sinceBoot();
    return setup_.viewers->withState([&](Viewers::State& state) { return state.isWatched(now); });
}

bool VideoSource::isWanted() {
    // The peer count is an atomic read, so the viewers' lock is taken only when there is no peer.
    return setup_.video->peerCount() > 0 || isWatchedNow();
}

// VideoPeersImpl calls this once a peer has started. An open display already delivers frames, so
// only a closed one needs the refresh.
void VideoSource::requestRefresh() {
    if (withState([](State& state) { return state.display != nullptr; }))
        return;
    setup_.refreshFeeds();
}

void VideoSource::closeDisplay() {
    std::shared_ptr<Display> display;
    // The display is moved out under the lock, so of two callers only one closes it, and the
    // number read with it names the opening being closed.
    const auto opening = withState([&](State& state) {
        display = std::move(state.display);
        state.display = nullptr;
        return openings_.load();
    });
    if (!display) {
        // No closing will report back in this case, so the latest frame is cleared right here.
        setup_.viewers->withState([](Viewers::State& state) { state.latest = nullptr; });
        return;
    }
    auto closed = [weak = weak_from_this(), opening] {
        if (auto source = weak.lock())
            source->afterDisplayClosed(opening);
    };
    display->close(std::move(closed));
}

void VideoSource::afterDisplayClosed(std::uint64_t opening) {
    // The closing can finish after a newer display has opened and shown pictures: those stay.
    if (openings_.load() != opening)
        return;
    // Stops the peers' heartbeat, which would otherwise go on resending a picture of a closed
    // screen.
    setup_.video->displayClosed();
    setup_.viewers->withState([&](Viewers::State& state) {
        // Read again under the viewers' lock: a newer display counts itself before its first
        // picture can be published, so a picture published here is never an older display's.
        if (openings_.load() == opening)
            state.latest = nullptr;
    });
}

void VideoSource::handleFrame(const DisplayFrame& frame) {
    // Nobody wants the picture, so it isn't compared, published or counted as read.
    if (setup_.video->peerCount() < 1 && !isWatchedNow())
        return;
    std::optional<Simulator> firstShown;
    withState([&](State& state) {
        // Copied out under the source's lock and used after it, so that the two locks aren't held
        // together.
        if (!state.hasReadAFrame && state.shown)
            firstShown = state.shown;
        state.hasReadAFrame = true;
    });
    if (firstShown) {
        setup_.viewers->withState([&](Viewers::State& state) {
            // Only an error is replaced: the first picture proves that the screen can be read
            // after all.
            if (state.status.state != VideoState::error)
                return;
            state.status = {VideoState::showing, core::WebText::plain(simulatorLine(*firstShown))};
            state.simulator = *firstShown;
        });
    }
    setup_.viewers->noteFrameRead();
    setup_.viewers->withState([&](Viewers::State& state) {
        state.nativeSize = std::pair{frame.nativeWidth, frame.nativeHeight};
        // The mask also maps negative turns into 0 to 3: with 1 and 3 quarter turns the difference
        // below is -2, which becomes 2.
        state.screenTurns = frame.quarterTurns & 3;
        state.screenshotTurns = (frame.quarterTurns - frame.interfaceQuarterTurns) & 3;
    });
    const auto now = setup_.clock->sinceBoot();
    const bool changed = withState([&](State& state) {
        // The detector sees every picture, so that the next one is compared with this one.
        const bool looksChanged = state.changes.isChanged(*frame.buffer);
        // During input, and for a short window after it, a picture counts as changed even if the
        // detector sees no difference.
        return looksChanged || state.isInputGoing ||
               (state.inputEndedAt && now < *state.inputEndedAt + kInputChangeWindow);
    });
    setup_.viewers->publishFrame(std::make_shared<const Frame>(frame.buffer, encoder_, frame.quarterTurns),
                                 changed);
    // The peers get each frame that reaches this point, changed or not; `changed` only concerns
    // the viewers.
    setup_.video->takeFrame(frame);
}

// A still screen counts as read, but nothing is published. Resending to video peers is left to
// their heartbeat.
void VideoSource::handleStillFrame() {
    if (setup_.video->peerCount() < 1 && !isWatchedNow())
        return;
    setup_.viewers->noteFrameRead();
}

}  // namespace lumvane::picture
