/*
 * Follows one simulator screen and hands its pictures to the owner's handlers. Runtime callbacks,
 * a repeating tick and one-shot retries all end in handleFrame(), which asks the gate whether it
 * may read now, scales the surface, compares the result with the last delivered frame and then
 * delivers, reports a still picture or schedules a retry. All of this runs on one strand, so the
 * shared State needs no lock. make() builds the State and notes the screen, start() sets the
 * handlers and the callbacks, and close() undoes both. On devices with several screens the tick
 * also looks for activity elsewhere and may switch screens.
 */
#include "picture/SimulatorDisplay.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <map>

#include "base/Log.h"
#include "core/Uuid.h"
#include "exec/Background.h"
#include "picture/CoreSimulatorDisplayDevice.h"
#include "picture/FrameGate.h"
#include "picture/FrameScaler.h"
#include "picture/SamePixels.h"
#include "platform/simulator/Orientation.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;

// The longer side of a delivered frame at most.
constexpr int kMaximumSide = FrameScaler::kMaximumSide;
constexpr auto kTickInterval = 250ms;
// The device tool is asked which screen is lit at most this often.
constexpr auto kWhichScreenInterval = 2s;

}  // namespace

// Everything the display changes while it runs. Its address also serves as the owner token of the
// screen note, so the object stays in one place from make() to the destructor.
struct SimulatorDisplay::State {
    // The parameters share the members' names and are moved from first, hence `this->device` and
    // `this->services`. Members initialise in declaration order, so `device` must stay declared
    // before `screens`, `screens` before `shown`, and `strand` before both timers.
    State(Services services, std::string deviceID, std::unique_ptr<DisplayDevice> device, int number)
        : services(std::move(services)),
          deviceID(std::move(deviceID)),
          device(std::move(device)),
          screens(this->device->screenNumbers()),
          shown{number, screens.size() > 1},
          strand(asio::make_strand(this->services.context)),
          timer(strand),
          retryTimer(strand) {}

    Services services;
    // Used only when the services bring no task group of the owner's.
    core::TaskGroup ownQuestions{"a question of which screen is lit"};
    const std::string deviceID;
    const std::unique_ptr<DisplayDevice> device;
    const std::vector<int> screens;
    simulators::SimulatorScreen shown;
    // The last seed seen on each screen that is not shown; a difference at a later tick hints that
    // the system lit another screen.
    std::map<int, std::uint32_t> otherSeeds;
    std::optional<core::BootTime> lastAskedWhichScreen;
    asio::strand<asio::io_context::executor_type> strand;
    // One key for all of this display's callbacks; unregistering needs the same key and the number
    // of the screen it was registered for.
    const std::string registration = core::Uuid::random().text();
    // Doubles as the running flag: set by startOnStrand(), emptied by closeOnStrand(), and tested
    // by the steps that arrive later.
    FrameHandler handler;
    StillHandler stillHandler;
    DisplaySurfaceRef surface;
    // The seed of the picture last delivered or found still. Empty means that the current surface
    // has yet to be settled, so the next tick reads it.
    std::optional<std::uint32_t> deliveredSeed;
    // Turns of the device and of the interface on the shown screen. Both keep their last value
    // when the device gives no new one.
    int quarterTurns = 0;
    int interfaceTurns = 0;
    asio::steady_timer timer;
    // Moves whenever the tick timer is started or stopped, so that a firing of an older one does nothing.
    std::uint64_t timerGeneration = 0;
    asio::steady_timer retryTimer;
    bool pending = false;
    // Moves whenever a retry is scheduled or cancelled, so that a firing already queued can tell
    // that it is out of date.
    std::uint64_t retryGeneration = 0;
    FrameGate gate;
    std::optional<DisplayFrame> lastDelivered;
    FrameScaler scaler;  // strand only
    // The note of the screen read is in `services.screenNotes` until the display closes.
    bool noted = true;

    core::BootTime now() const { return services.clock.sinceBoot(); }
    // A delivered frame's turns: the screen's own on a device with several screens.
    int frameQuarterTurns() const { return shown.isOneOfSeveral ? interfaceTurns : quarterTurns; }
    bool hasCurrentTurns(const DisplayFrame& frame) const {
        return frame.quarterTurns == frameQuarterTurns() && frame.interfaceQuarterTurns == interfaceTurns;
    }
    // An orientation that is missing or has no known turns leaves the previous turns in place, so
    // one failed read does not make the picture jump.
    void readInterfaceTurns() {
        const auto raw = device->interfaceOrientation(shown.number);
        if (const auto turns = raw ? platform::interfaceQuarterTurns(*raw) : std::nullopt)
            interfaceTurns = *turns;
    }
};

SimulatorDisplay::Services SimulatorDisplay::services(asio::io_context& context, core::BlockingPool& blocking,
                                                      simulators::ScreenNotes& screenNotes,
                                                      simulators::XcodeLookup& xcode,
                                                      core::TaskGroup* questions) {
    // Holds the Xcode lookup by reference, so the lookup must outlive every copy of the asker,
    // including those inside running questions.
    auto asker = [&xcode](const std::string& udid) { return simulators::askActiveDisplay(xcode, udid); };
    return Services{context,          blocking, screenNotes, core::Clock::system(),
                    std::move(asker), {},       &xcode,      questions};
}

SimulatorDisplay::SimulatorDisplay(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Touches the state without the strand: work posted by start() and close() owns the display, so
// none of it can be outstanding here, and the other callbacks hold it weakly and can no longer
// lock it.
SimulatorDisplay::~SimulatorDisplay() {
    if (state_->handler)
        state_->device->unregisterCallbacks(state_->shown.number, state_->registration);
    if (state_->noted)
        state_->services.screenNotes.removeNote(state_->deviceID, state_.get());
}

int SimulatorDisplay::countScreens(const std::string& deviceID, simulators::XcodeLookup& xcode) {
    const auto device = simulators::coreSimulatorDevice(deviceID, xcode.current().developerDirectory);
    return device ? static_cast<int>(simulators::coreSimulatorScreens(*device).size()) : 0;
}

asio::awaitable<std::shared_ptr<SimulatorDisplay>> SimulatorDisplay::open(std::string deviceID,
                                                                          Services services) {
    auto count = [deviceID, xcode = services.xcode] { return countScreens(deviceID, *xcode); };
    const int screens = co_await core::inBackground(services.blocking, std::move(count));
    std::optional<int> wanted;
    // A single screen leaves nothing to choose, so the device tool is asked only when there are
    // several.
    if (screens > 1) {
        auto ask = [asker = services.askActiveDisplay, deviceID] { return asker(deviceID); };
        wanted =
            co_await core::inBackground(services.blocking, std::move(ask), core::BlockingPool::Lane::Tool);
    }
    // Taken before `services` moves into the lambda below; it refers to the pool itself and so
    // stays valid after the move.
    auto& blocking = services.blocking;
    auto makeDisplay = [deviceID, wanted, services = std::move(services)]() mutable {
        return make(deviceID, wanted, std::move(services));
    };
    co_return co_await core::inBackground(blocking, std::move(makeDisplay));
}

std::shared_ptr<SimulatorDisplay> SimulatorDisplay::make(const std::string& deviceID,
                                                         std::optional<int> wanted, Services services) {
    auto device = simulators::coreSimulatorDevice(deviceID, services.xcode->current().developerDirectory);
    if (!device) {
        core::log("CoreSimulator does not know the simulator " + deviceID);
        return nullptr;
    }
    auto screens = simulators::coreSimulatorScreens(*device);
    if (screens.empty()) {
        core::log("CoreSimulator offers no screen for the simulator " + deviceID);
        return nullptr;
    }
    return make(deviceID,
                std::make_unique<CoreSimulatorDisplayDevice>(std::move(*device), std::move(screens)), wanted,
                std::move(services));
}

std::shared_ptr<SimulatorDisplay> SimulatorDisplay::make(std::string deviceID,
                                                         std::unique_ptr<DisplayDevice> device,
                                                         std::optional<int> wanted, Services services) {
    const auto& numbers = device->screenNumbers();
    // With screens 1 and 3, wanted 3 gives 3, while wanted 7 or no wish gives 1, the first in the
    // list.
    int number = numbers.front();
    if (numbers.size() > 1 && wanted && std::find(numbers.begin(), numbers.end(), *wanted) != numbers.end())
        number = *wanted;
    const simulators::SimulatorScreen shown{number, numbers.size() > 1};
    auto state = std::make_unique<State>(std::move(services), std::move(deviceID), std::move(device), number);
    // The State's address stays the same when its unique_ptr moves into the display, so the
    // destructor, closeOnStrand() and switchScreen() can name the same owner later.
    state->services.screenNotes.noteReadByDisplay(state->deviceID, shown, state->now(), state.get());
    if (shown.isOneOfSeveral) {
        core::log(state->deviceID + " has " + std::to_string(numbers.size()) + " screens: showing screen " +
                  std::to_string(number) + ", the one iOS has lit");
    }
    return std::make_shared<SimulatorDisplay>(std::move(state));
}

void SimulatorDisplay::start(FrameHandler handler, StillHandler stillHandler) {
    // The posted step owns the display, so it still runs when the caller lets go of its reference
    // straight after the call.
    asio::post(state_->strand, [self = shared_from_this(), handler = std::move(handler),
                                stillHandler = std::move(stillHandler)]() mutable {
        self->startOnStrand(std::move(handler), std::move(stillHandler));
    });
}

void SimulatorDisplay::close(core::UniqueFunction<void()> completion) {
    asio::post(state_->strand, [self = shared_from_this(), completion = std::move(completion)]() mutable {
        self->closeOnStrand();
        completion();
    });
}

void SimulatorDisplay::startOnStrand(FrameHandler handler, StillHandler stillHandler) {
    auto& s = *state_;
    if (s.handler || !handler)
        return;
    // Set before anything below, because handleFrame(), tick() and surfacesChanged() return at
    // once without a handler.
    s.handler = std::move(handler);
    s.stillHandler = std::move(stillHandler);
    if (const auto turns = s.device->deviceQuarterTurns())
        s.quarterTurns = *turns;
    // Comes before handleFrame(), which needs the surface and the interface turns that this reads.
    registerCallbacks();
    startTimer();
    handleFrame();
}

void SimulatorDisplay::closeOnStrand() {
    auto& s = *state_;
    // A display closed before it started still gives up its note: it reads nothing any more.
    if (s.noted) {
        s.services.screenNotes.removeNote(s.deviceID, &s);
        s.noted = false;
    }
    if (!s.handler)
        return;
    // From here on, late callbacks, ticks and screen answers find no handler and do nothing.
    s.handler = nullptr;
    s.stillHandler = nullptr;
    s.device->unregisterCallbacks(s.shown.number, s.registration);
    // Cancelling cannot recall a firing that is already queued with success; the moved generation
    // makes that one return.
    ++s.timerGeneration;
    s.timer.cancel();
    cancelRetry();
    s.surface = nullptr;
    s.deliveredSeed.reset();
    s.lastDelivered.reset();
}

// Adopts the shown screen's surface, reads its turns and registers for its changes. Runs at the
// start and again after each switch, so it relies on `shown` being up to date and the previous
// registration being gone.
void SimulatorDisplay::registerCallbacks() {
    auto& s = *state_;
    if (auto surface = s.device->framebuffer(s.shown.number)) {
        adoptSurface(std::move(surface));
    } else {
        core::log("CoreSimulator offers no framebuffer surface for the simulator " + s.deviceID +
                  ": its screen is not read");
    }
    s.readInterfaceTurns();
    ScreenCallbacks callbacks;
    // The runtime's threads never hold the display, not even for a moment: the last owner letting
    // go there would end the registration from inside its own callback.
    callbacks.frame = [strand = s.strand, weak = weak_from_this()] {
        asio::post(strand, [weak] {
            if (const auto self = weak.lock())
                self->handleFrame();
        });
    };
    callbacks.surfacesChanged = [strand = s.strand, weak = weak_from_this()](DisplaySurfaceRef surface) {
        asio::post(strand, [weak, surface = std::move(surface)]() mutable {
            if (const auto self = weak.lock())
                self->surfacesChanged(std::move(surface));
        });
    };
    // Without a registration the tick alone reads the screen.
    (void)s.device->registerCallbacks(s.shown.number, s.registration, std::move(callbacks));
}

// A seed counted on the old surface says nothing about the new one, even when the numbers are
// equal, so the delivered seed goes with it.
void SimulatorDisplay::adoptSurface(DisplaySurfaceRef surface) {
    state_->surface = std::move(surface);
    state_->deliveredSeed.reset();
}

void SimulatorDisplay::startTimer() {
    auto& s = *state_;
    ++s.timerGeneration;
    s.timer.cancel();
    s.timer.expires_after(kTickInterval);
    armTimer();
}

void SimulatorDisplay::armTimer() {
    auto& s = *state_;
    s.timer.async_wait([weak = weak_from_this(), generation = s.timerGeneration](std::error_code error) {
        const auto self = weak.lock();
        if (error || !self || self->state_->timerGeneration != generation)
            return;
        // The ticks keep their grid however long one takes, but a late one is not made up for.
        auto& timer = self->state_->timer;
        const auto now = std::chrono::steady_clock::now();
        // A tick due at 1000 ms that runs at 1030 sets the next to 1250, on the grid. One that
        // runs at 1300 finds 1250 already past and sets 1550, so missed ticks do not follow in a
        // burst.
        auto next = timer.expiry() + kTickInterval;
        if (next < now)
            next = now + kTickInterval;
        timer.expires_at(next);
        // Armed before the work, so that the next due time does not depend on how long tick()
        // takes.
        self->armTimer();
        self->tick();
    });
}

void SimulatorDisplay::callStill() {
    if (state_->stillHandler)
        state_->stillHandler();
}

void SimulatorDisplay::tick() {
    auto& s = *state_;
    if (!s.handler)
        return;
    // Comes before the surface check, so that a display whose shown screen has no surface can
    // still move to another one.
    watchOtherScreens();
    if (!s.surface)
        return;
    const int deviceTurns = s.device->deviceQuarterTurns().value_or(s.quarterTurns);
    const int previousInterfaceTurns = s.interfaceTurns;
    s.readInterfaceTurns();
    // A turn leaves the surface's seed alone, so it must be noticed here or a rotated but
    // otherwise still screen would keep its old turns.
    const bool turned = deviceTurns != s.quarterTurns || s.interfaceTurns != previousInterfaceTurns;
    if (!turned && s.deliveredSeed == s.surface->seed()) {
        callStill();
        return;
    }
    // Stored before handleFrame(), which compares the last frame's turns with the state. If the
    // gate defers the read, the retry still finds the new turns there.
    s.quarterTurns = deviceTurns;
    handleFrame();
}

// The one place that reads pictures. Each pass ends by waiting, reporting a still picture,
// delivering, retrying or, after a failed read, leaving things as they were.
void SimulatorDisplay::handleFrame() {
    auto& s = *state_;
    if (!s.handler || !s.surface)
        return;
    const auto now = s.now();
    if (const auto wait = s.gate.waitBefore(now)) {
        scheduleRetry(*wait);
        return;
    }
    // This pass reads the current picture itself, so a retry still waiting would only repeat it.
    cancelRetry();
    // Taken before the read, so that a change during the read shows as a difference afterwards.
    const std::uint32_t seed = s.surface->seed();
    if (s.deliveredSeed == seed && s.lastDelivered && s.hasCurrentTurns(*s.lastDelivered)) {
        callStill();
        return;
    }
    PictureRef scaled;
    // Runs inside read(), while the pixels are available, and leaves the scaled copy in `scaled`.
    auto scale = [&scaled, &s](const SurfaceView& pixels) { scaled = s.scaler.scale(pixels, kMaximumSide); };
    const SurfaceRead read = s.surface->read(scale);
    // Nothing is recorded, so a seed not yet delivered still differs at the next tick and is tried
    // again.
    if (read == SurfaceRead::Failed || !scaled)
        return;
    // A seed of 41 before the read and 42 after it means that the surface changed meanwhile, and
    // the copy may mix two pictures. The gate decides whether to use it or to try again.
    const bool seedMoved = read == SurfaceRead::Reused || s.surface->seed() != seed;
    // The cheap tests come first, and the byte comparison runs only if they pass. The turns count
    // too: equal pixels with new turns make a new frame.
    const bool same = !seedMoved && s.lastDelivered && s.hasCurrentTurns(*s.lastDelivered) &&
                      hasSamePixels(*s.lastDelivered->buffer, *scaled);
    switch (s.gate.decide(seedMoved, same, now)) {
        case FrameGate::Verdict::Retry:
            // Otherwise a tick could find the old seed equal to the surface's and report a still
            // picture although this one was never settled.
            s.deliveredSeed.reset();
            scheduleRetry(FrameGate::kStep);
            return;
        case FrameGate::Verdict::Still:
            s.deliveredSeed = seed;
            callStill();
            return;
        case FrameGate::Verdict::Deliver:
            // Records the seed from before the read: if the surface went from 41 to 42 meanwhile,
            // 41 is kept, and the next tick sees 42 as new and reads again.
            s.deliveredSeed = seed;
            // The frame carries the surface's own size next to the scaled buffer, so the two sizes
            // may differ.
            s.lastDelivered = DisplayFrame{std::move(scaled), s.surface->width(), s.surface->height(),
                                           s.frameQuarterTurns(), s.interfaceTurns};
            s.handler(*s.lastDelivered);
            return;
    }
}

void SimulatorDisplay::scheduleRetry(std::chrono::nanoseconds delay) {
    auto& s = *state_;
    // The pending retry reads this picture too.
    if (s.pending)
        return;
    s.pending = true;
    if (s.services.retryScheduledForTest)
        s.services.retryScheduledForTest(delay);
    s.retryTimer.expires_after(delay);
    s.retryTimer.async_wait(
        [weak = weak_from_this(), generation = ++s.retryGeneration](std::error_code error) {
            const auto self = weak.lock();
            if (error || !self || !self->state_->pending || self->state_->retryGeneration != generation)
                return;
            // Cleared before handleFrame(), which may need to schedule again; scheduleRetry() does
            // nothing while a retry is pending.
            self->state_->pending = false;
            self->handleFrame();
        });
}

void SimulatorDisplay::cancelRetry() {
    auto& s = *state_;
    if (!s.pending)
        return;
    s.pending = false;
    ++s.retryGeneration;
    s.retryTimer.cancel();
}

void SimulatorDisplay::surfacesChanged(DisplaySurfaceRef surface) {
    if (!state_->handler)
        return;
    // A change without a surface keeps the current one and only reads it again.
    if (surface)
        adoptSurface(std::move(surface));
    handleFrame();
}

// Compares the seeds of the screens not shown with those of the last tick. A change makes it ask
// the device tool which screen is lit; the answer arrives later in switchScreen().
void SimulatorDisplay::watchOtherScreens() {
    auto& s = *state_;
    if (!s.shown.isOneOfSeveral)
        return;
    bool changed = false;
    for (const int number : s.screens) {
        if (number == s.shown.number)
            continue;
        const auto surface = s.device->framebuffer(number);
        if (!surface)
            continue;
        const std::uint32_t seed = surface->seed();
        // The first sight of a screen only records its seed: 7 on the first tick is no change, 9
        // on the next one is.
        const auto [known, added] = s.otherSeeds.try_emplace(number, seed);
        if (!added && known->second != seed)
            changed = true;
        known->second = seed;
    }
    const auto now = s.now();
    // With a question asked at 10.0 s, a change seen at 11.0 s asks nothing, while one seen at
    // 12.0 s does.
    if (!changed || (s.lastAskedWhichScreen && now - *s.lastAskedWhichScreen < kWhichScreenInterval))
        return;
    s.lastAskedWhichScreen = now;
    // Everything comes in as a parameter, not a capture: a coroutine keeps its parameters, while
    // captures would die with this lambda when the function returns. The weak reference lets the
    // display go while the tool is still working.
    auto ask = [](std::weak_ptr<SimulatorDisplay> weak, ActiveDisplayAsker asker, std::string udid,
                  core::BlockingPool& blocking) -> asio::awaitable<void> {
        auto question = [asker = std::move(asker), udid = std::move(udid)] { return asker(udid); };
        const auto lit =
            co_await core::inBackground(blocking, std::move(question), core::BlockingPool::Lane::Tool);
        if (const auto self = weak.lock())
            self->switchScreen(lit);
    };
    auto& questions = s.services.questions != nullptr ? *s.services.questions : s.ownQuestions;
    // Spawned on the strand because switchScreen() changes the state.
    questions.spawn(s.strand,
                    ask(weak_from_this(), s.services.askActiveDisplay, s.deviceID, s.services.blocking));
}

// The answer may come after a close, be empty, or name the shown screen or one the device did not
// list; each of these changes nothing.
void SimulatorDisplay::switchScreen(std::optional<int> number) {
    auto& s = *state_;
    if (!s.handler || !number || *number == s.shown.number ||
        std::find(s.screens.begin(), s.screens.end(), *number) == s.screens.end())
        return;
    // Must run while `shown` still holds the old number, since the registration belongs to that
    // screen.
    s.device->unregisterCallbacks(s.shown.number, s.registration);
    s.shown = simulators::SimulatorScreen{*number, s.screens.size() > 1};
    s.services.screenNotes.noteReadByDisplay(s.deviceID, s.shown, s.now(), &s);
    // The set of other screens has changed, so their seeds are learned afresh. Dropping the last
    // frame keeps the new screen's first picture from being judged still against the old screen's.
    s.otherSeeds.clear();
    s.lastDelivered.reset();
    core::log("showing screen " + std::to_string(*number) + " of " + s.deviceID + ": iOS lit it");
    registerCallbacks();
    handleFrame();
}

}  // namespace lumvane::picture
