/*
 * Decides from plain values which sheet a launch presents and which questions go with it; nothing
 * is stored here, so the caller records the build seen.
 */
#include "model/WelcomeGate.h"

namespace lumvane::shell::WelcomeGate {

std::optional<Sheet> sheet(std::optional<std::int64_t> lastSeenBuild,
                           std::optional<std::int64_t> currentBuild,
                           const std::set<std::int64_t>& buildsWithNotes) {
    if (!lastSeenBuild)
        return Sheet::welcome();
    // With 12 last seen, a current 12 or 11 shows nothing, while 13 goes on to the notes check.
    if (!currentBuild || *lastSeenBuild >= *currentBuild)
        return std::nullopt;
    if (buildsWithNotes.contains(*currentBuild))
        return Sheet::whatsNew(*currentBuild);
    return std::nullopt;
}

std::vector<Question> questions(const Sheet& sheet, bool notificationsUndecided, bool loginItemEnabled) {
    std::vector<Question> asked;
    if (sheet.kind != Sheet::Kind::welcome)
        return asked;
    if (notificationsUndecided)
        asked.push_back(Question::notifications);
    if (!loginItemEnabled)
        asked.push_back(Question::openAtLogin);
    return asked;
}

}  // namespace lumvane::shell::WelcomeGate
