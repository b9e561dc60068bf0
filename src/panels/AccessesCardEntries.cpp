/*
 * Reduces a map of refused attempts to one localized sentence: a single pass sums the counts and
 * tracks the latest entry, whose key and time then go into the text beside the sum.
 */
#include "panels/AccessesCardEntries.h"

#include "texts/Formats.h"
#include "texts/PanelsTexts.h"

namespace lumvane::panels {

std::optional<std::string> invalidAttemptsNote(
    const std::unordered_map<std::string, access::InvalidAttempts>& attempts, core::Language language) {
    if (attempts.empty())
        return std::nullopt;
    std::int64_t total = 0;
    const std::pair<const std::string, access::InvalidAttempts>* newest = nullptr;
    for (const auto& entry : attempts) {
        total += entry.second.count;
        if (!newest || entry.second.last > newest->second.last ||
            (entry.second.last == newest->second.last && entry.first < newest->first))
            newest = &entry;
    }
    // newest can't be null here: the map has an entry, and the first one visited is taken whatever
    // its time.
    const auto time = core::dateText(newest->second.last, core::DateStyle::timeOnly, language);
    return texts::stage_msg_invalid_attempts(total, newest->first, time).text(language);
}

}  // namespace lumvane::panels
