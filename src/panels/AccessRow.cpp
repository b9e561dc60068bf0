/*
 * Works out what a row for an access shows: the state of its switch, its time line and its avatar
 * letter. The functions keep no state and take the current time and language as arguments, so the
 * same input gives the same row. The time line builds on the last-use words.
 */
#include "panels/AccessRow.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "panels/PanelDates.h"
#include "texts/Formats.h"
#include "texts/PanelsTexts.h"

namespace lumvane::panels {

AccessRowActions AccessRowActions::make(const access::Access& access, bool isSharing, core::WallTime now) {
    const bool isExpired = access.isExpired(now);
    AccessRowActions actions;
    // For example, a paused access that has not expired, while sharing, has a switch that is
    // enabled but off, and a dimmed avatar.
    actions.isSwitchEnabled = isSharing && !isExpired;
    actions.isSwitchOn = actions.isSwitchEnabled && !access.isPaused;
    actions.isAvatarDimmed = access.isPaused || isExpired;
    return actions;
}

std::string lastUseText(const access::Access& access, core::WallTime now, core::Language language) {
    if (!access.lastUsed) {
        return (access.isLocal ? texts::stage_msg_local_access_not_used() : texts::stage_msg_not_used_yet())
            .text(language);
    }
    const auto when = relativeDateText(*access.lastUsed, now, language);
    return (access.isLocal ? texts::stage_msg_local_access_last_used(when) : texts::stage_msg_last_used(when))
        .text(language);
}

AccessTimeLine accessTimeLine(const access::Access& access, const std::optional<access::Lease>& lease,
                              core::WallTime now, core::Language language) {
    // A lease comes first, so an access in use shows as connected even when it is paused or has
    // expired.
    if (lease) {
        // The cast drops the part of a minute: 119 seconds count as 1 minute.
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - lease->since).count();
        return {texts::stage_msg_connected_for(core::hoursAndMinutesText(minutes, language)).text(language),
                TimeDot::inUse};
    }
    // The date is read without a check, which relies on an access without an expiry date never
    // counting as expired.
    if (access.isExpired(now))
        return {texts::stage_msg_expired_on(dateTimeText(*access.expiresAt, language)).text(language),
                TimeDot::red};
    if (!access.isPaused)
        return {lastUseText(access, now, language), TimeDot::none};
    return {texts::stage_msg_paused().text(language) + " · " + lastUseText(access, now, language),
            TimeDot::paused};
}

std::string avatarInitial(const access::Access& access) {
    const auto name = access::trimmed(access.name);
    if (name.empty())
        return "?";
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Used when no iterator could be made: the letter is then the first UTF-16 unit.
    std::int32_t end = 1;
    if (U_SUCCESS(status)) {
        characters->setText(text);
        // A new text starts at 0, so the first call gives the end of the first character: 2 for an
        // "e" followed by a combining accent, which stay together.
        end = characters->next();
        if (end == icu::BreakIterator::DONE)
            end = text.length();
    }
    icu::UnicodeString first(text, 0, end);
    // Upper-casing can lengthen the text: "ß" becomes "SS". The root locale keeps the result the
    // same in every language.
    first.toUpper(icu::Locale::getRoot());
    std::string result;
    first.toUTF8String(result);
    return result;
}

}  // namespace lumvane::panels
