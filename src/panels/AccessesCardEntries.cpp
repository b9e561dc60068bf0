#include "panels/AccessesCardEntries.h"

#include "texts/Formats.h"
#include "texts/GeneratedTexts.h"

namespace lumvane::panels {

std::string AccessesCardEntry::id() const {
    return access.id.text() + (isDetails ? " details" : "");
}

std::vector<AccessesCardEntry> accessesCardEntries(const std::vector<access::Access>& accesses,
                                                   const std::optional<access::Uuid>& selection) {
    std::vector<AccessesCardEntry> entries;
    for (const auto& access : accesses) {
        entries.push_back({access, false});
        if (selection && *selection == access.id)
            entries.push_back({access, true});
    }
    return entries;
}

std::optional<access::Access> menuAccess(const std::set<access::Uuid>& ids,
                                         const std::vector<access::Access>& accesses,
                                         const std::vector<access::Access>& simulatorOff) {
    if (ids.size() != 1)
        return std::nullopt;
    for (const auto* list : {&accesses, &simulatorOff}) {
        for (const auto& access : *list) {
            if (access.id == *ids.begin())
                return access;
        }
    }
    return std::nullopt;
}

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
    const auto time = core::dateText(newest->second.last, core::DateStyle::timeOnly, language);
    return texts::stage_msg_invalid_attempts(total, newest->first, time).text(language);
}

}  // namespace lumvane::panels
