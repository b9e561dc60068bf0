#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "model/Presence.h"

namespace lumvane::shell {

// What the stage card's headline says about the stage simulator: one symbol, a title and an
// optional detail line, finished and localised in the current language. A plain value.
struct StageHeadline {
    std::string symbolName;
    std::string title;
    std::optional<std::string> detail;  // none shows no second line

    bool operator==(const StageHeadline&) const = default;

    // The first case that holds: no simulator booted, nobody can get in (sharing off and nobody
    // counted), nobody connected, watching, touching. While sharing is off only the presences of
    // the Mac's own access count. `presences` are those on the stage simulator; `touching` counts
    // only when it is one of the counted presences; `isAnyoneConnected` tells whether anybody is
    // on any simulator; `now` dates the lease durations.
    static StageHeadline choose(bool hasSimulator, bool isSharing, const std::vector<Presence>& presences,
                                const std::optional<Presence>& touching, bool isAnyoneConnected,
                                core::WallTime now);
};

// A presence's browser label, " · " and how long it has been connected at `now`.
std::string leaseLine(const Presence& presence, core::WallTime now);

}  // namespace lumvane::shell
