#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/Access.h"
#include "base/Clock.h"
#include "core/ActivityFile.h"
#include "model/ModelSnapshot.h"
#include "texts/Texts.h"

namespace lumvane::stage {

// What the accesses card lists for the simulator on the stage: the accesses that follow the stage
// or show it, those fixed to a simulator that is off, and the text shown when there is nothing.
struct AccessesCardLists {
    std::vector<access::Access> accesses;
    std::vector<access::Access> simulatorOff;
    std::string emptyText;
};

// Accesses that follow the stage are listed whatever it shows; those on another booted simulator
// are in neither list, and with no stage device none of that kind is listed.
AccessesCardLists accessesCardLists(const shell::ModelSnapshot& snapshot, core::Language language);

// The activity card's summary: today's sessions at `now`, as a number and its words.
struct SessionsToday {
    std::int64_t count = 0;
    std::string text;
};
SessionsToday sessionsToday(const core::ActivityFile& activity, core::WallTime now, core::Language language);

// The expiry menu's title at `now`: no expiry, the date, or "expired" with the date once it is
// at or before `now`.
std::string expiryMenuTitle(const std::optional<core::WallTime>& expiresAt, core::WallTime now,
                            core::Language language);

// The removal dialog's title, naming the access by its stored name.
std::string removalTitle(const access::Access& access, core::Language language);

}  // namespace lumvane::stage
