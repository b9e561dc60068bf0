/*
 * Puts dates and counts into words. relativeDateText picks a unit from kSteps and lets ICU phrase
 * it, and falls back to the plain date and time when ICU reports an error. countedText takes its
 * sentence from the text table by plural form. No state is kept between calls; a formatter is made
 * for each relative date.
 */
#include "panels/PanelDates.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <chrono>
#include <cmath>

#include "texts/Formats.h"

namespace lumvane::panels {

namespace {

icu::Locale localeOf(core::Language language) {
    return language == core::Language::spanish ? icu::Locale("es", "ES") : icu::Locale("en", "US");
}

// A unit and its length in seconds. Months count as 30 days and years as 365, so these are elapsed
// times, not calendar steps.
struct Step {
    double seconds;
    UDateRelativeUnit unit;
};

// Largest first.
constexpr Step kSteps[] = {
    {365 * 86400.0, UDAT_RELATIVE_YEARS}, {30 * 86400.0, UDAT_RELATIVE_MONTHS},
    {7 * 86400.0, UDAT_RELATIVE_WEEKS},   {86400.0, UDAT_RELATIVE_DAYS},
    {3600.0, UDAT_RELATIVE_HOURS},        {60.0, UDAT_RELATIVE_MINUTES},
};

// ICU has separate enums for counted and named units. Hours and minutes are filtered out by the
// caller, so the default stands for days.
UDateAbsoluteUnit absoluteOf(UDateRelativeUnit unit) {
    switch (unit) {
        case UDAT_RELATIVE_YEARS:
            return UDAT_ABSOLUTE_YEAR;
        case UDAT_RELATIVE_MONTHS:
            return UDAT_ABSOLUTE_MONTH;
        case UDAT_RELATIVE_WEEKS:
            return UDAT_ABSOLUTE_WEEK;
        default:
            return UDAT_ABSOLUTE_DAY;
    }
}

}  // namespace

std::string relativeDateText(core::WallTime date, core::WallTime now, core::Language language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(localeOf(language), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return core::dateText(date, core::DateStyle::dateAndTime, language);
    // Negative for the past, positive for the future; the size picks the unit and the sign picks
    // the direction.
    const double seconds = std::chrono::duration<double>(date - now).count();
    icu::UnicodeString text;
    const Step* step = nullptr;
    for (const auto& candidate : kSteps) {
        // The first match is the largest unit that fits, which holds only while kSteps stays
        // sorted from large to small.
        if (std::fabs(seconds) >= candidate.seconds) {
            step = &candidate;
            break;
        }
    }
    // Less than a minute either way reads as "now".
    if (!step) {
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    } else {
        // Rounds down to whole units: 90 minutes ago is 1 hour, and 13 days ago is 1 week, so it
        // reads "last week". The named form follows elapsed time, so 30 hours ago is "yesterday"
        // whatever the calendar says.
        const double count = std::trunc(std::fabs(seconds) / step->seconds);
        const auto direction = seconds < 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT;
        // "yesterday", "last week": the named form of one unit.
        if (count == 1 && step->unit != UDAT_RELATIVE_HOURS && step->unit != UDAT_RELATIVE_MINUTES)
            formatter.format(direction, absoluteOf(step->unit), text, status);
        else
            formatter.format(count, seconds < 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT, step->unit, text,
                             status);
    }
    // ICU calls do nothing once status holds an error, so this one check covers whichever format
    // call ran.
    if (U_FAILURE(status))
        return core::dateText(date, core::DateStyle::dateAndTime, language);
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string dateTimeText(core::WallTime date, core::Language language) {
    return core::dateText(date, core::DateStyle::dateAndTime, language);
}

std::string countedText(const std::string& key, std::int64_t count, core::Language language) {
    const auto& table = core::textTable(language);
    // Zero takes the "_other" form, as do negative counts: "activity_label_sessions" with 0 looks
    // up "activity_label_sessions_other".
    const auto found = table.find(key + (count == 1 ? "_one" : "_other"));
    // A missing entry shows the bare key, without its plural ending, in place of a text.
    if (found == table.end())
        return key;
    return core::formatText(found->second, {count});
}

}  // namespace lumvane::panels
