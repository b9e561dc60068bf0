#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/Access.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "model/LaunchOptions.h"
#include "model/Presence.h"
#include "model/StageFigures.h"
#include "model/StageHeadline.h"
#include "model/StageLineup.h"
#include "model/StageMood.h"
#include "picture/LinkMeter.h"
#include "simulators/Simulator.h"

namespace lumvane::shell {

// What the model has published, copied as one value, and the read-only computations that turn it
// into the names, moods and figures the windows show. None of them changes anything; each works
// on this copy alone (only `simulatorTitle` asks the feeds). Main executor, like the model.
struct ModelSnapshot {
    bool isSharingOn = false;
    std::vector<access::Access> accesses;
    std::vector<Presence> presences;  // every connected person, by the leases' `since`, oldest first
    std::optional<std::vector<simulators::Simulator>> listedSimulators;  // none before the first listing
    std::optional<simulators::Simulator> shownSimulator;                 // whose screen the stage shows
    std::optional<std::string> stageDeviceID;                            // the simulator chosen for the stage
    StageLineup lineup = StageLineup::empty();
    std::optional<simulators::Size> screenPoints;  // the stage's live screen, in points
    std::optional<std::string> selectedAddress;    // the host that links use
    std::optional<std::string> localIPAddress;
    std::optional<bool> isServedCertificateOwn;  // none while no certificate is served
    std::unordered_map<access::VideoHolder, picture::VideoLink> links;
    std::unordered_map<access::VideoHolder, picture::VideoReading> videoReadings;
    std::uint16_t port = LaunchOptions::kDefaultPort;  // the page server's, from the launch options

    // The listed simulators that are booted, in listed order; none before the first listing.
    std::vector<simulators::Simulator> bootedSimulators() const;
    // The booted listed simulator `identifier`; none for no identifier or one not booted.
    std::optional<simulators::Simulator> bootedSimulator(const std::optional<std::string>& identifier) const;

    // The type label, then " · " name " · " system of the access's fixed simulator while it is
    // booted.
    std::string accessLabel(const access::Access& access) const;
    // The simulator the access shows: the lineup's choice, else none (follows the stage) or off.
    access::ShownSimulator simulatorID(const access::Access& access) const;

    // Off while not sharing; touching while someone touched the stage device less than two seconds
    // before `now`; watching while anybody is connected; else idle.
    StageMood stageMood(core::WallTime now) const;
    // Of the presences touching the stage device at `now`, the latest toucher; of two at the same
    // instant, the earlier in `presences`. Whether sharing is on does not matter.
    std::optional<Presence> touchingPresence(core::WallTime now) const;
    // The stage card's headline at `now`.
    StageHeadline stageHeadline(core::WallTime now) const;

    // The holder's video figure: its video reading at the best quality, else its polling link,
    // else none.
    std::optional<picture::VideoLink> linkFigure(const access::VideoHolder& holder) const;
    // The figure strip: the slowest, worst and longest of the people on the stage simulator.
    StageFigures stageFigures() const;

    // The lease of the first presence of `accessID`.
    std::optional<access::Lease> leaseForAccess(const access::Uuid& accessID) const;
    // With a lease: the simulator the holder's page shows (`chosen`), as name " · " system, or
    // "stage_msg_simulator_off". Without one: the fixed simulator while booted, or
    // "stage_msg_simulator_off"; "stage_msg_default_simulator" for an access that follows the stage.
    std::string simulatorTitle(const access::Access& access, const std::optional<access::Lease>& lease,
                               const ChosenSimulator& chosen) const;

    // The family the mirror draws: the shown simulator's, else the stage device's, else iPhone.
    simulators::SimulatorFamily stageFamily() const;
    // The screen the mirror draws: the live screen, else the shown simulator's, else the stage
    // device's; 440 × 956 points when the one consulted does not tell.
    simulators::Size stageScreenPoints() const;
};

// The stage's live screen in points: the native size in pixels over the simulator's point scale,
// each side rounded with halves away from zero, the sides swapped for an odd number of quarter
// turns. None without a size or a simulator, or at a scale of 0 or less.
std::optional<simulators::Size> stageScreenPoints(const std::optional<std::pair<int, int>>& nativeSize,
                                                  const std::optional<simulators::Simulator>& simulator,
                                                  int screenTurns);

}  // namespace lumvane::shell
