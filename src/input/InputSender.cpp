/*
 * Decides whether a sender's command may reach the simulator and follows it until its reply. send
 * checks the session, a person's recent touch and the screen, converts the position to clamped
 * fractions, records the touch and queues the command on the input actor; finish then runs as the
 * actor's callback, updates the video source's state and replies. aimAtReference is an optional
 * step before send that turns an element reference into a position. PendingInput carries the reply
 * from the callback to a waiting coroutine.
 */
#include "input/InputSender.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "input/SimulatorInput.h"
#include "simulators/FileHelpers.h"

namespace lumvane::input {

using Kind = TouchCommand::Kind;

namespace {

// The screen facts admission reads under the viewers' lock.
struct ScreenFacts {
    bool hasFrame = false;
    std::optional<std::pair<double, double>> points;
    int turns = 0;
};

// Copies all the facts out in one locked visit, so frame, size and turns belong to the same
// moment.
ScreenFacts readScreen(feeds::SimulatorFeed& feed) {
    return feed.viewers().withState([](const picture::Viewers::State& state) {
        ScreenFacts facts;
        facts.hasFrame = state.latest != nullptr;
        facts.turns = state.screenTurns;
        // The scale must be positive because it divides the size. A native size of 1170 by 2532 at
        // scale 3 gives 390 by 844 points, and 844 by 390 after one quarter turn.
        if (state.nativeSize && state.simulator && state.simulator->pointScale > 0) {
            const double scale = state.simulator->pointScale;
            double width = std::round(state.nativeSize->first / scale);
            double height = std::round(state.nativeSize->second / scale);
            if (state.screenTurns % 2 != 0)
                std::swap(width, height);
            facts.points = std::pair{width, height};
        }
        return facts;
    });
}

// Kinds whose touch point is not relayed at admission. For the drag kinds finish relays it once
// the actor reports success; the typing kinds are listed too, but isTyping keeps them from being
// relayed at all.
bool isRelayedLate(Kind kind) {
    return kind == Kind::dragMove || kind == Kind::dragEnd || kind == Kind::typeText || kind == Kind::key ||
           kind == Kind::memoryWarning;
}

bool isTyping(Kind kind) {
    return kind == Kind::typeText || kind == Kind::key;
}

}  // namespace

// The returned closure shares ownership of the pending state, so the state survives even if the
// waiting task is gone when the actor replies.
core::UniqueFunction<void(InputResult)> PendingInput::settle(std::shared_ptr<PendingInput> pending) {
    return [pending = std::move(pending)](InputResult result) {
        {
            std::scoped_lock lock(pending->mutex);
            pending->result = std::move(result);
        }
        // Opened only after the result is stored, because wait dereferences the result as soon as
        // the latch lets it through.
        pending->ended.open();
    };
}

asio::awaitable<InputResult> PendingInput::wait(std::shared_ptr<PendingInput> pending) {
    co_await pending->ended.wait();
    std::scoped_lock lock(pending->mutex);
    co_return *pending->result;
}

// Cuts the frame to the screen, then takes the middle of what is left. A frame at x = -20 with
// width 100 on a screen 400 wide shows 0 to 80, so its middle is 40 and the result 0.1.
std::optional<std::pair<double, double>> visibleMiddle(const ElementFrame& frame, const ScreenSize& screen) {
    const double left = std::max(frame.x, 0.0);
    const double top = std::max(frame.y, 0.0);
    const double right = std::min(frame.x + frame.width, screen.width);
    const double bottom = std::min(frame.y + frame.height, screen.height);
    // Written as a negated comparison so that a NaN coordinate in the frame also ends here, as
    // well as an empty or off-screen part.
    if (!(right - left > 0) || !(bottom - top > 0))
        return std::nullopt;
    return std::pair{(left + right) / 2 / screen.width, (top + bottom) / 2 / screen.height};
}

asio::awaitable<core::Result<TouchCommand, InputRefusal>> InputSender::aimAtReference(
    TouchCommand command, TreeReadQueues& queues, std::shared_ptr<TreeReader> reader,
    std::shared_ptr<ElementRefs> refs) const {
    std::string ref = command.ref.value_or("");
    // Moves the reference name into the refusal, so it may be called once per run; each use is
    // followed by a return.
    auto refused = [&ref](InputRefusal::Kind kind) {
        return core::Failure(InputRefusal{kind, std::move(ref)});
    };
    const std::string udid = feed->deviceID();
    auto read = co_await readTreeSnapshot(queues, udid, std::move(reader), feed->clock());
    if (auto* refusal = std::get_if<InputRefusal>(&read))
        co_return core::Failure(std::move(*refusal));
    const TreeSnapshot& snapshot = std::get<TreeSnapshot>(read);
    const auto resolution = refs->resolve(ref, udid, snapshot.elements);
    using Kind = ElementRefs::Resolution::Kind;
    switch (resolution.kind) {
        case Kind::found:
            break;
        case Kind::gone:
            co_return refused(InputRefusal::Kind::elementGone);
        case Kind::forgotten:
            co_return refused(InputRefusal::Kind::refForgotten);
        case Kind::unknown:
            co_return refused(InputRefusal::Kind::unknownRef);
    }
    const auto point = visibleMiddle(resolution.element->frame, snapshot.screen);
    // The element was found, but none of it lies on the screen, which the sender sees as the
    // element being gone.
    if (!point)
        co_return refused(InputRefusal::Kind::elementGone);
    command.across = point->first;
    command.down = point->second;
    // The position is now in fractions. If the flag stayed set, send would scale it a second time
    // as if it were in points.
    command.inPoints.reset();
    co_return command;
}

std::optional<std::pair<double, double>> InputSender::screenPoints(feeds::SimulatorFeed& feed) {
    return readScreen(feed).points;
}

bool InputSender::isSessionCurrent() const {
    return sessionCheck()();
}

std::function<bool()> InputSender::sessionCheck() const {
    // The registry, the holder and the number only: the actor keeps the check for the whole
    // command, and a feed held here would keep the feed and its actor alive through each other.
    return [registry = registry, holder = holder, number = session.number] {
        // A number that tests false fails before the comparison, so a mark without a session is
        // not current even if the registry has none for the holder either.
        return number && registry->currentSession(holder) == number;
    };
}

void InputSender::send(TouchCommand command, Reply reply) const {
    if (!isSessionCurrent()) {
        reply(InputRefusal{InputRefusal::Kind::sessionEnded, {}});
        return;
    }
    // Only agents give way to a recent touch; a person's command skips this check.
    if (isAgent) {
        if (auto person =
                access::PersonTouch::touching(feed->personTouch().last(), registry->currentDate())) {
            reply(InputRefusal{InputRefusal::Kind::busy, std::move(*person)});
            return;
        }
    }
    const ScreenFacts screen = readScreen(*feed);
    if (!screen.hasFrame || !screen.points) {
        reply(InputRefusal{InputRefusal::Kind::notReady, {}});
        return;
    }
    // The size is taken from the same reading that found the screen known, so a command in points
    // is never left unscaled (clamping would then put it in a corner).
    if (command.inPoints == true)
        command.scalePoints(screen.points->first, screen.points->second);
    // Has to follow the scaling, since it works on fractions and would flatten values still in
    // points.
    command.clamp();

    auto* actor = dynamic_cast<SimulatorInput*>(&feed->input());
    // A feed whose input is of another type cannot run commands. The sender gets an outcome here,
    // not a refusal, and no bookkeeping has happened yet.
    if (actor == nullptr) {
        reply(InputOutcome::noInput);
        return;
    }

    const bool late = isRelayedLate(command.type);
    std::optional<std::string> name;
    // Typing has no position, so it neither marks the watchers active nor counts as a person's
    // touch, and `name` stays empty.
    if (!isTyping(command.type)) {
        // The name is copied while the registry is locked, since the access may change afterwards.
        // If the access no longer exists, the touch is noted without a name and is not sent to the
        // viewers.
        name = registry->withLock([&](access::AccessRegistry::Locked& locked) -> std::optional<std::string> {
            const auto* access = locked.accessWithID(holder.accessID);
            return access ? std::optional(access->name) : std::nullopt;
        });
        registry->markActive(feed->viewers().watchingHolders());
        // This is the record the busy check above reads when an agent sends its next command.
        if (name && !isAgent)
            feed->personTouch().setLast(access::PersonTouch::Last{*name, registry->currentDate()});
        if (!late)
            relayTouchPoint(command, name);
    }
    // Set before the hand-off because finish clears it on the actor's thread. Set afterwards, it
    // could overwrite the clearing of a command that ended quickly and stay true.
    feed->source().withState([](picture::VideoSource::State& state) { state.isInputGoing = true; });
    const int turns =
        feed->viewers().withState([](const picture::Viewers::State& state) { return state.screenTurns; });

    // Copies the sender, which keeps the feed alive until the command ends. The reply is moved out
    // when the closure runs, so the closure serves a single call.
    auto done = [sender = *this, command, name, late, reply = std::move(reply)](InputOutcome outcome,
                                                                                double seconds) mutable {
        sender.finish(command, name, late, outcome, seconds, std::move(reply));
    };
    // The actor gets the session check as well, because the session can end while the command
    // waits in the queue; that comes back as the outcome sessionEnded.
    actor->run(sessionCheck(), command, signInHash, turns, std::move(done));
}

void InputSender::relayTouchPoint(const TouchCommand& command, const std::optional<std::string>& name) const {
    // A command with a destination is shown where it ends, one without at its starting position.
    const auto across = command.toAcross ? command.toAcross : command.across;
    const auto down = command.toDown ? command.toDown : command.down;
    std::optional<access::TouchPoint> point;
    if (across && down)
        point = access::TouchPoint{*across, *down};
    // Noted even without a point, so the registry learns of the touch; the viewers need both a
    // point and a name.
    registry->noteTouch(holder, point, feed->deviceID());
    if (point && name)
        feed->viewers().sendTouchPoint(*name, holder, command.type == Kind::dragMove, point->across,
                                       point->down);
}

void InputSender::finish(const TouchCommand& command, const std::optional<std::string>& name,
                         bool relayedLate, InputOutcome outcome, double seconds, Reply reply) const {
    const core::BootTime now = feed->clock().sinceBoot();
    // Done before the outcome is looked at, so a dropped or failed command also clears the flag
    // and sets the end time.
    feed->source().withState([&](picture::VideoSource::State& state) {
        state.isInputGoing = false;
        state.inputEndedAt = now;
    });
    // Turned into the same refusal that send gives, so the sender need not tell apart a session
    // that ended before queueing from one that ended in the queue.
    if (outcome == InputOutcome::sessionEnded) {
        core::log("gesture " + command.summary() + " dropped: its session ended while it waited");
        reply(InputRefusal{InputRefusal::Kind::sessionEnded, {}});
        return;
    }
    // A late kind that did not succeed is not relayed, so the other pages are not shown a drag
    // that did not happen.
    if (!isTyping(command.type) && relayedLate && outcome == InputOutcome::done)
        relayTouchPoint(command, name);
    if (command.type != Kind::dragMove && !isTyping(command.type) && command.type != Kind::scroll)
        core::log("gesture " + command.summary() + " " + std::string(rawValue(outcome)) + " in " +
                  simulators::formatDecimal(3, seconds) + " s");
    reply(outcome);
}

}  // namespace lumvane::input
