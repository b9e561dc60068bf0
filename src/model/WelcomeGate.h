#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace lumvane::shell {

// The first-run gate: whether the welcome or the what's-new sheet is due at launch, and which
// first-run questions the welcome asks. Pure.
namespace WelcomeGate {

// The sheet to present: the welcome, or the notes of a build.
struct Sheet {
    enum class Kind {
        welcome,   // the first launch
        whatsNew,  // a newer build that has notes
    };
    Kind kind = Kind::welcome;
    std::int64_t build = 0;  // the build whose notes are shown; 0 for the welcome

    bool operator==(const Sheet&) const = default;

    static Sheet welcome() { return {Kind::welcome, 0}; }
    static Sheet whatsNew(std::int64_t build) { return {Kind::whatsNew, build}; }
};

// A question the welcome asks, in this order.
enum class Question {
    notifications,  // allow notifications
    openAtLogin,    // open the application at login
};

// The welcome when nothing was seen before; what's new when the current build is newer than the
// last one seen and has notes; otherwise none (also without a current build, or after a
// downgrade).
std::optional<Sheet> sheet(std::optional<std::int64_t> lastSeenBuild,
                           std::optional<std::int64_t> currentBuild,
                           const std::set<std::int64_t>& buildsWithNotes);

// Only the welcome asks: notifications while undecided, then open at login while it is off.
std::vector<Question> questions(const Sheet& sheet, bool notificationsUndecided, bool loginItemEnabled);

}  // namespace WelcomeGate
}  // namespace lumvane::shell
