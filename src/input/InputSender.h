#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "access/AccessRegistry.h"
#include "access/GateResult.h"
#include "access/VideoHolder.h"
#include "base/Result.h"
#include "base/UniqueFunction.h"
#include "exec/AsyncLatch.h"
#include "input/ElementRefs.h"
#include "input/InputRefusal.h"
#include "input/TouchCommand.h"
#include "input/TreeReader.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::input {

// How a command ended for its sender: an outcome, or a refusal of its admission.
using InputResult = std::variant<InputOutcome, InputRefusal>;

// The result of a queued command, handed from the input actor's thread to a waiting task.
struct PendingInput {
    core::AsyncLatch ended;
    std::mutex mutex;
    std::optional<InputResult> result;  // Guarded by mutex.

    // The reply that settles it.
    static core::UniqueFunction<void(InputResult)> settle(std::shared_ptr<PendingInput> pending);
    // Waits for the result.
    static asio::awaitable<InputResult> wait(std::shared_ptr<PendingInput> pending);
};

// The point, as fractions of the screen, of the middle of the part of `frame` that lies on the
// screen (0, 0, width, height); none when no part of it does.
std::optional<std::pair<double, double>> visibleMiddle(const ElementFrame& frame, const ScreenSize& screen);

// The admission of one sender's input: the checks every command passes before it reaches the
// simulator, the bookkeeping a touch causes (the watchers count as active, the person touching,
// the touch point the other pages see) and the hand-off to the simulator's input actor. A plain
// value, copied into the closures of one command; `registry` is borrowed and outlives them.
struct InputSender {
    access::VideoHolder holder;
    std::string signInHash;  // owns the sender's drags
    access::AccessRegistry* registry = nullptr;
    std::shared_ptr<feeds::SimulatorFeed> feed;
    bool isAgent = false;
    access::SessionMark session;

    using Reply = core::UniqueFunction<void(InputResult)>;

    // Admits `command` and queues it on the feed's input actor. A refusal is given to `reply` at
    // once, on the caller; the outcome later, on the actor's thread. Exactly one call of `reply`.
    void send(TouchCommand command, Reply reply) const;

    // A tap or press aimed at the element `command.ref` names in `refs`: reads a fresh tree of the
    // feed's simulator through `reader` on `queues` (up to 4 s) and finds the element (elementGone
    // when it left, changed or lies off the screen; refForgotten or unknownRef for a reference
    // forgotten or never given). Gives the command aimed at the middle of the element's visible
    // part, ready to send, or the refusal; nothing is sent. `queues` is borrowed and must outlive
    // the call. Requires: `command.ref` is set and the kind is tap or press.
    asio::awaitable<core::Result<TouchCommand, InputRefusal>> aimAtReference(
        TouchCommand command, TreeReadQueues& queues, std::shared_ptr<TreeReader> reader,
        std::shared_ptr<ElementRefs> refs) const;

    // True while the sender's session number is its holder's current one.
    bool isSessionCurrent() const;
    // The same check as a callable that holds neither the sender nor its feed, only the borrowed
    // registry, the holder and the number.
    std::function<bool()> sessionCheck() const;

    // The screen's size in points as the page sees it: the native size divided by the point scale
    // and rounded, exchanged while the quarter turns are odd; none while not known.
    static std::optional<std::pair<double, double>> screenPoints(feeds::SimulatorFeed& feed);

  private:
    void relayTouchPoint(const TouchCommand& command, const std::optional<std::string>& name) const;
    void finish(const TouchCommand& command, const std::optional<std::string>& name, bool isRelayedLate,
                InputOutcome outcome, double seconds, Reply reply) const;
};

}  // namespace lumvane::input
