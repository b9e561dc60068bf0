/*
 * Turns a model snapshot, the activity file and an access's expiry into the finished lists and
 * translated texts of the inspector's cards, with the current time passed in by the caller instead
 * of read here.
 */
#include "stage/InspectorCards.h"

#include "core/ActivitySummary.h"
#include "texts/Formats.h"
#include "texts/ModelTexts.h"
#include "texts/PanelsTexts.h"
#include "texts/StagewindowTexts.h"

namespace lumvane::stage {

AccessesCardLists accessesCardLists(const shell::ModelSnapshot& snapshot, core::Language language) {
    auto partition = access::partitionAccessesForSimulator(
        snapshot.accesses, snapshot.stageDeviceID,
        [&snapshot](const access::Access& access) { return snapshot.simulatorID(access); });
    // Without a booted simulator on the stage, the empty text names none. It is filled in even
    // when the lists have entries.
    const auto stage = snapshot.bootedSimulator(snapshot.stageDeviceID);
    auto emptyText = stage ? texts::stage_label_no_accesses_on_simulator(stage->name).text(language)
                           : texts::stage_label_no_accesses_yet_create().text(language);
    return {std::move(partition.on), std::move(partition.off), std::move(emptyText)};
}

SessionsToday sessionsToday(const core::ActivityFile& activity, core::WallTime now, core::Language language) {
    const auto count = core::countSessionsToday(activity.sessions, now);
    // Zero takes the same words as two or more; the number itself is returned beside them.
    const auto words =
        count == 1 ? texts::stage_msg_sessions_today_one() : texts::stage_msg_sessions_today_other();
    return {count, words.text(language)};
}

std::string expiryMenuTitle(const std::optional<core::WallTime>& expiresAt, core::WallTime now,
                            core::Language language) {
    if (!expiresAt)
        return texts::common_msg_no_expiry().text(language);
    auto date = core::dateText(*expiresAt, core::DateStyle::dateAndTime, language);
    if (*expiresAt <= now)
        return texts::stage_msg_expired_on(date).text(language);
    return date;
}

std::string removalTitle(const access::Access& access, core::Language language) {
    return texts::stage_title_remove(access.name).text(language);
}

}  // namespace lumvane::stage
