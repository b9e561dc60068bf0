/*
 * Writes lists, numbers, dates and lengths of time the way a language does, through ICU. Each call
 * maps the language to a locale and builds its own formatter, so the calls share no state here.
 * ICU's text is converted to UTF-8 as the last step. Where ICU supplies no formatter, or cannot
 * write the measures, a plain form that ignores the language takes its place.
 */
#include "texts/Formats.h"

#include <unicode/datefmt.h>
#include <unicode/listformatter.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace lumvane::core {
namespace {

// Any language but Spanish gets the US English locale. The region matters as well as the language,
// since it settles details such as the order of a date.
icu::Locale localeOf(Language language) {
    return language == Language::spanish ? icu::Locale("es", "ES") : icu::Locale("en", "US");
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string listText(const std::vector<std::string>& items, Language language) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU hands over ownership of the formatter, so the unique_ptr frees it on every return path.
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(localeOf(language), status));
    // ICU takes the list as one contiguous array of its own strings, so the items are converted
    // first.
    std::vector<icu::UnicodeString> texts;
    texts.reserve(items.size());
    for (const auto& item : items)
        texts.push_back(icu::UnicodeString::fromUTF8(item));
    // Checked before the formatter is used, as it may be null; the items are then joined by commas
    // with no closing "and".
    if (U_FAILURE(status) || !formatter) {
        std::string joined;
        for (const auto& item : items)
            joined += (joined.empty() ? "" : ", ") + item;
        return joined;
    }
    icu::UnicodeString out;
    formatter->format(texts.data(), static_cast<int32_t>(texts.size()), out, status);
    return utf8(out);
}

std::string numberText(std::int64_t value, Language language) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(
        icu::NumberFormat::createInstance(localeOf(language), status));
    // Without a formatter the digits are written ungrouped: 12345 rather than 12,345.
    if (U_FAILURE(status) || !formatter)
        return std::to_string(value);
    icu::UnicodeString out;
    formatter->format(static_cast<int64_t>(value), out);
    return utf8(out);
}

std::string dateText(std::chrono::system_clock::time_point date, DateStyle style, Language language) {
    const auto locale = localeOf(language);
    // These factories take no status and return null on failure, so the pointer is the only thing
    // to check after the switch.
    std::unique_ptr<icu::DateFormat> formatter;
    switch (style) {
        case DateStyle::dateOnly:
            formatter.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
            break;
        case DateStyle::timeOnly:
            formatter.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
            break;
        case DateStyle::dateAndTime:
            formatter.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                    icu::DateFormat::kShort, locale));
            break;
    }
    // ICU counts dates in milliseconds since the Unix epoch, held in a double, so the time point
    // is brought to that unit first.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // The fallback is the bare count of seconds since the epoch.
    if (!formatter)
        return std::to_string(milliseconds / 1000);
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(milliseconds), out);
    return utf8(out);
}

namespace {

using UnitMaker = icu::MeasureUnit* (*)(UErrorCode&);

// The unit is kept as the ICU function that makes it, so an amount owns nothing and can be copied
// freely; the unit object is created only when the text is written.
struct Amount {
    std::int64_t value;
    UnitMaker unit;
};

// Amounts written with their unit names in `width`; none when ICU cannot write them.
std::optional<std::string> measuresText(const std::vector<Amount>& amounts, UMeasureFormatWidth width,
                                        Language language) {
    // One status runs through all the calls below. ICU functions do nothing once it holds a
    // failure, so a single check at the end covers the formatter, the units and the text.
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat formatter(localeOf(language), width, status);
    std::vector<icu::Measure> measures;
    measures.reserve(amounts.size());
    // Each call of the unit function returns a new object, which the Measure takes over and frees.
    for (const auto& amount : amounts)
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(amount.value)), amount.unit(status),
                              status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    formatter.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return utf8(out);
}

}  // namespace

std::string durationText(std::chrono::seconds duration, Language language) {
    // A negative duration is shown as zero.
    const std::int64_t total = std::max<std::int64_t>(duration.count(), 0);
    // Each remainder removes the larger units before the division: 3900 seconds give 0 days, 1
    // hour, 5 minutes and 0 seconds.
    const Amount parts[] = {{total / 86400, icu::MeasureUnit::createDay},
                            {total % 86400 / 3600, icu::MeasureUnit::createHour},
                            {total % 3600 / 60, icu::MeasureUnit::createMinute},
                            {total % 60, icu::MeasureUnit::createSecond}};
    size_t first = 0;
    // Stops at the seconds even when they are zero, so there is always one part to show.
    while (first < 3 && parts[first].value == 0)
        ++first;
    std::vector<Amount> shown{parts[first]};
    // Only the unit directly below the first is considered, and what is left is cut off, not
    // rounded: 3605 seconds show 1 hour alone, and a day and 5 minutes show 1 day. The test on the
    // index comes first because seconds have no next part.
    if (first < 3 && parts[first + 1].value != 0)
        shown.push_back(parts[first + 1]);
    return measuresText(shown, UMEASFMT_WIDTH_SHORT, language).value_or(std::to_string(total) + " s");
}

std::string hoursAndMinutesText(std::int64_t minutes, Language language) {
    // Hours are the largest unit here, so 1500 minutes are 25 hours rather than a day and an hour.
    const Amount hours{minutes / 60, icu::MeasureUnit::createHour};
    const Amount rest{minutes % 60, icu::MeasureUnit::createMinute};
    std::vector<Amount> shown;
    if (hours.value != 0)
        shown.push_back(hours);
    // The minutes are also added when nothing else is shown, so the list is never empty: 120 gives
    // hours only, 0 gives zero minutes.
    if (rest.value != 0 || shown.empty())
        shown.push_back(rest);
    return measuresText(shown, UMEASFMT_WIDTH_NARROW, language).value_or(std::to_string(minutes) + " min");
}

}  // namespace lumvane::core
