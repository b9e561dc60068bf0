/*
 * Answers the windows' questions from one copied state of the model: who is touching, which
 * simulator to name, which figures and screen size to draw. The lookups build on each other:
 * booted simulators feed the labels, the headline and the stage's fallbacks, and touchesStage()
 * decides both the mood and the touching person. Figures are joined per video holder, with a video
 * reading preferred to a polling link. Missing values pass through as empty optionals until a
 * method has a fallback to offer. The current time comes in as an argument, so the answers for one
 * snapshot and one instant agree.
 */
#include "model/ModelSnapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "model/AccessTypeName.h"
#include "model/LineupRows.h"
#include "model/LinkMenuItem.h"
#include "texts/ModelTexts.h"

namespace lumvane::shell {
namespace {

using simulators::Simulator;

constexpr simulators::Size kDefaultScreenPoints{440, 956};

std::string nameAndSystem(const Simulator& simulator) {
    return joinedWithDots({simulator.name, simulator.system});
}

}  // namespace

std::vector<Simulator> ModelSnapshot::bootedSimulators() const {
    std::vector<Simulator> booted;
    if (listedSimulators) {
        std::copy_if(listedSimulators->begin(), listedSimulators->end(), std::back_inserter(booted),
                     [](const Simulator& simulator) { return simulator.isBooted; });
    }
    return booted;
}

std::optional<Simulator> ModelSnapshot::bootedSimulator(const std::optional<std::string>& identifier) const {
    // Without a listing no simulator counts as booted, so callers fall back the same way as for
    // one that is switched off.
    if (!identifier || !listedSimulators)
        return std::nullopt;
    for (const auto& simulator : *listedSimulators) {
        if (simulator.isBooted && simulator.identifier == *identifier)
            return simulator;
    }
    return std::nullopt;
}

std::string ModelSnapshot::accessLabel(const access::Access& access) const {
    const std::string type = localizedName(access.accessType);
    // An access without a fixed simulator, or with one that is not booted, gets the bare type
    // label.
    if (const auto simulator = bootedSimulator(access.simulatorID))
        return joinedWithDots({type, simulator->name, simulator->system});
    return type;
}

access::ShownSimulator ModelSnapshot::simulatorID(const access::Access& access) const {
    std::unordered_set<std::string> booted;
    for (const auto& simulator : bootedSimulators())
        booted.insert(simulator.identifier);
    // The booted set goes along with the lineup's choice, so the shown simulator is judged against
    // the same listing as the other methods use.
    return access::shownSimulatorID(access, lineup.simulatorID(access.id), booted);
}

namespace {

// Whether the presence touched the stage device less than two seconds before `now` (a touch
// dated after `now` counts).
bool touchesStage(const Presence& presence, const std::optional<std::string>& stageDeviceID,
                  core::WallTime now) {
    return presence.lease.lastTouchDeviceID == stageDeviceID && touchedRecently(presence.lease, now);
}

}  // namespace

StageMood ModelSnapshot::stageMood(core::WallTime now) const {
    // Checked first, so people still listed as connected do not show as touching or watching once
    // sharing is off.
    if (!isSharingOn)
        return StageMood::off;
    const bool touching = std::any_of(presences.begin(), presences.end(), [&](const Presence& presence) {
        return touchesStage(presence, stageDeviceID, now);
    });
    if (touching)
        return StageMood::touching;
    return presences.empty() ? StageMood::idle : StageMood::watching;
}

std::optional<Presence> ModelSnapshot::touchingPresence(core::WallTime now) const {
    const Presence* latest = nullptr;
    for (const auto& presence : presences) {
        if (!touchesStage(presence, stageDeviceID, now))
            continue;
        // Strictly later wins: with touches at 10, 12 and 12 the first 12 is kept. Reading
        // lastTouch relies on touchesStage() having passed only leases that carry a touch.
        if (!latest || *presence.lease.lastTouch > *latest->lease.lastTouch)
            latest = &presence;
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

StageHeadline ModelSnapshot::stageHeadline(core::WallTime now) const {
    // The headline gets the people on the stage simulator as a list, but from the whole snapshot
    // just whether somebody is connected.
    return StageHeadline::choose(!bootedSimulators().empty(), isSharingOn, lineup.presences(stageDeviceID),
                                 touchingPresence(now), !presences.empty(), now);
}

std::optional<picture::VideoLink> ModelSnapshot::linkFigure(const access::VideoHolder& holder) const {
    // A reading tells the frame rate but no quality, so the best quality is filled in. It hides a
    // polling link of the same holder.
    if (const auto reading = videoReadings.find(holder); reading != videoReadings.end())
        return picture::VideoLink{picture::Quality::best, reading->second.framesPerSecond};
    if (const auto link = links.find(holder); link != links.end())
        return link->second;
    return std::nullopt;
}

StageFigures ModelSnapshot::stageFigures() const {
    StageFigures figures;
    figures.isSharing = isSharingOn;
    figures.accessCount = static_cast<std::int64_t>(accesses.size());
    figures.host = selectedAddress;
    figures.port = std::to_string(port);
    // Counts everyone connected, while the loop below covers just the people on the stage
    // simulator.
    figures.connected = static_cast<std::int64_t>(presences.size());

    for (const auto& presence : lineup.presences(stageDeviceID)) {
        const auto holder = holderFor(presence.access, presence.lease);
        if (const auto figure = linkFigure(holder)) {
            // value_or() seeds the minimum with the first figure, so 60 and then 24 frames per
            // second give 24. With no figure at all the field stays empty.
            figures.framesPerSecond =
                std::min(figures.framesPerSecond.value_or(figure->framesPerSecond), figure->framesPerSecond);
            // The maximum is the worst quality here, as worse qualities compare greater.
            figures.quality = std::max(figures.quality.value_or(figure->quality), figure->quality);
        }
        if (const auto reading = videoReadings.find(holder);
            reading != videoReadings.end() && reading->second.roundTrip) {
            // Round trips come from video readings alone, so people with just a polling link do
            // not count. Of 40 and 90 the strip shows 90.
            figures.roundTrip =
                std::max(figures.roundTrip.value_or(*reading->second.roundTrip), *reading->second.roundTrip);
        }
    }
    // An empty optional also differs from true, so the choice is offered both for a certificate
    // that is not the owner's and while none is served.
    if (isServedCertificateOwn != true)
        figures.hostChoice = HostChoice{localIPAddress};
    return figures;
}

std::optional<access::Lease> ModelSnapshot::leaseForAccess(const access::Uuid& accessID) const {
    for (const auto& presence : presences) {
        if (presence.id() == accessID)
            return presence.lease;
    }
    return std::nullopt;
}

std::string ModelSnapshot::simulatorTitle(const access::Access& access,
                                          const std::optional<access::Lease>& lease,
                                          const ChosenSimulator& chosen) const {
    std::optional<Simulator> simulator;
    if (lease) {
        // With a lease, what the holder's page shows decides, not the access's fixed simulator. An
        // empty `chosen` or an empty answer from it ends in the simulator-off title.
        if (chosen)
            simulator = chosen(holderFor(access, *lease));
    } else if (access.simulatorID) {
        simulator = bootedSimulator(access.simulatorID);
    } else {
        // Reached without a lease and without a fixed simulator: the access follows the stage, so
        // there is no name to give yet.
        return texts::stage_msg_default_simulator().text();
    }
    return simulator ? nameAndSystem(*simulator) : texts::stage_msg_simulator_off().text();
}

simulators::SimulatorFamily ModelSnapshot::stageFamily() const {
    // The shown simulator is taken as it is; the stage device counts only while it is listed as
    // booted.
    if (shownSimulator)
        return shownSimulator->family;
    if (const auto stage = bootedSimulator(stageDeviceID))
        return stage->family;
    return simulators::SimulatorFamily::iPhone;
}

simulators::Size ModelSnapshot::stageScreenPoints() const {
    if (screenPoints)
        return *screenPoints;
    // The first simulator found settles the size: if it has no screen points the default is used,
    // even when the stage device could tell its own.
    if (shownSimulator)
        return shownSimulator->screenPoints.value_or(kDefaultScreenPoints);
    if (const auto stage = bootedSimulator(stageDeviceID))
        return stage->screenPoints.value_or(kDefaultScreenPoints);
    return kDefaultScreenPoints;
}

std::optional<simulators::Size> stageScreenPoints(const std::optional<std::pair<int, int>>& nativeSize,
                                                  const std::optional<simulators::Simulator>& simulator,
                                                  int screenTurns) {
    // Written as "not greater than 0" so that a scale that is not a number is refused too, along
    // with 0 and negative ones, before the division.
    if (!nativeSize || !simulator || !(simulator->pointScale > 0))
        return std::nullopt;
    const double width = std::round(nativeSize->first / simulator->pointScale);
    const double height = std::round(nativeSize->second / simulator->pointScale);
    // A native 1206 × 2622 at scale 3 gives 402 × 874, and one quarter turn makes it 874 × 402.
    // Comparing with 0 covers negative turns as well, since -1 % 2 is -1.
    if (screenTurns % 2 != 0)
        return simulators::Size{height, width};
    return simulators::Size{width, height};
}

}  // namespace lumvane::shell
