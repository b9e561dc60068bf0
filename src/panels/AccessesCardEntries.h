#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "access/Access.h"
#include "access/Lease.h"
#include "texts/Texts.h"

namespace lumvane::panels {

// The note under the accesses list about refused guesses at links: the total count, the newest
// attempt's address key and its time of day; none without attempts. Of attempts at the same
// moment the smaller address key counts as the newest, so the note never depends on map order.
std::optional<std::string> invalidAttemptsNote(
    const std::unordered_map<std::string, access::InvalidAttempts>& attempts, core::Language language);

}  // namespace lumvane::panels
