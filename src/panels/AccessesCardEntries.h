#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/Access.h"
#include "access/Lease.h"
#include "texts/Texts.h"

namespace lumvane::panels {

// One entry of the accesses list: an access's row, or its details right under it. A plain value.
struct AccessesCardEntry {
    access::Access access;
    bool isDetails = false;

    // The access id's text, followed by " details" for the details: a row and its details never
    // share an identity.
    std::string id() const;
};

// For each access in order, its row, then its details when `selection` is its id.
std::vector<AccessesCardEntry> accessesCardEntries(const std::vector<access::Access>& accesses,
                                                   const std::optional<access::Uuid>& selection);

// The access a context menu or the delete command acts on: with exactly one id, the first access of
// `accesses` then `simulatorOff` that has it; none for no id, several ids or an id of no listed access.
std::optional<access::Access> menuAccess(const std::set<access::Uuid>& ids,
                                         const std::vector<access::Access>& accesses,
                                         const std::vector<access::Access>& simulatorOff);

// The note under the accesses list about refused guesses at links: the total count, the newest
// attempt's address key and its time of day; none without attempts. Of attempts at the same
// moment the smaller address key counts as the newest, so the note never depends on map order.
std::optional<std::string> invalidAttemptsNote(
    const std::unordered_map<std::string, access::InvalidAttempts>& attempts, core::Language language);

}  // namespace lumvane::panels
