#pragma once

#include "access/AccessRegistry.h"
#include "access/GateResult.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::feeds {

// What every admitted request does to the feeds before its route runs: the holder is pinned (the
// machine's own access never is; an ordinary access to the simulator it is fixed to, fixing it to
// the first booted simulator when it has none; a guest access to what the holder of the access it
// follows sees), an agent counts as visiting its simulator for 60 s, and whatever the same browser
// has open under another access is ended. Both registries are borrowed for the call; neither lock
// is held while the other is taken.
void noteAdmittedUse(SimulatorFeeds& feeds, access::AccessRegistry& registry,
                     const access::Admitted& admitted);

// How long an agent's request counts as a visit.
inline constexpr std::chrono::seconds kAgentVisit{60};

}  // namespace lumvane::feeds
