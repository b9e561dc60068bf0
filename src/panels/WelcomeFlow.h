#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "model/WelcomeGate.h"

namespace lumvane::panels {

using shell::WelcomeGate::Question;
using shell::WelcomeGate::Sheet;

// A build number as the build names it: decimal digits with an optional leading "+" or "-"; none
// for an empty text, any other character (a dotted build) or a number that does not fit.
std::optional<std::int64_t> parseBuildNumber(std::string_view text);

// The builds that have what's-new notes. None has any yet.
const std::set<std::int64_t>& buildsWithNotes();

// What the welcome presentation knows when it decides.
struct WelcomeInputs {
    bool isDecided = false;                     // the launch decision was taken before
    std::optional<Sheet> shown;                 // the sheet on show
    std::optional<Sheet> request;               // the menu's request
    std::optional<std::int64_t> lastSeenBuild;  // as stored
    std::optional<std::int64_t> currentBuild;
    bool everyWelcomeScreen = false;  // the launch option
};

// What it does: the sheet to present (none: nothing new), the request that stays pending, and
// whether anything changed at all (a run while a sheet shows only clears a request for it).
struct WelcomeDecision {
    std::optional<Sheet> present;
    std::optional<Sheet> remainingRequest;
};

// One run of the decision while the window is ready: while a sheet shows, a request for that
// sheet is dropped and another waits; otherwise the launch gate chooses once (the welcome when
// nothing was seen or on every launch when asked to, what's new for a newer build with notes),
// and later runs serve the request.
WelcomeDecision decideWelcome(const WelcomeInputs& inputs);

// The page after `asked` (none: the introduction) among `questionCount` questions; none when the
// sheet is finished.
std::optional<int> nextWelcomePage(std::optional<int> asked, int questionCount);

}  // namespace lumvane::panels
