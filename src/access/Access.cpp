/*
 * Works out facts about accesses the caller passes in: their link, whether a name is free, how
 * many share a simulator and which simulator each one shows. Nothing here keeps state or takes a
 * lock, so a caller with a shared list must hold its own lock; the registry does so when it checks
 * a name or a count and then adds an access. For the stage, shownSimulatorID decides about one
 * access and partitionAccessesForSimulator applies that decision to a whole list.
 */
#include "access/Access.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace lumvane::access {

std::string_view accessTypeText(AccessType type) {
    return type == AccessType::control ? "control" : "viewOnly";
}

// The match is exact, including case; any other text gives none, which the JSON reader treats as a
// failure of the whole file.
std::optional<AccessType> accessTypeFromText(std::string_view text) {
    if (text == "viewOnly")
        return AccessType::viewOnly;
    if (text == "control")
        return AccessType::control;
    return std::nullopt;
}

core::AccessFacts accessFacts(const Access& access) {
    return {access.id, access.name, access.isLocal, access.isGuest};
}

std::string displayName(const Access& access) {
    return accessFacts(access).displayName();
}

bool isLoopbackAddress(std::string_view address) {
    return address == "::1" || address.starts_with("127.");
}

// Both values go in as they are, without percent-encoding. A browser keeps what follows "#" to
// itself, so the token is not part of the page request.
std::string linkFragment(const Access& access, const std::optional<std::string>& cert) {
    std::string fragment = "/#token=" + access.token;
    if (cert)
        fragment += "&cert=" + *cert;
    return fragment;
}

std::string link(const Access& access, const std::optional<std::string>& host, std::uint16_t port,
                 const std::optional<std::string>& cert) {
    const std::string shownHost = access.isLocal || !host ? std::string("localhost") : *host;
    return "https://" + shownHost + ":" + std::to_string(port) + linkFragment(access, cert);
}

namespace {

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Equality under Unicode case folding, so "ÑANDÚ" and "ñandú" are one name.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // ICU turns malformed UTF-8 into replacement characters instead of failing. Nothing is
    // normalised, so a precomposed "ñ" and an "n" with a combining tilde count as different names.
    const auto left =
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())));
    const auto right =
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())));
    return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

// Returns a view into the caller's text, so that text must outlive the result. Text that is all
// blanks gives an empty view. Just the six ASCII blanks are cut; a no-break space stays.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The cut falls at the lead byte of the character after the last one kept. With "ñandú" and a
// count of 2, "ñ" takes bytes 0 and 1, "a" byte 2, and "n" at byte 3 finds the counter at 2, so
// three bytes stay: "ña". Shorter text is unchanged.
void keepFirstCharacters(std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == count) {
            text.resize(i);
            return;
        }
    }
}

// Only the candidate is trimmed; stored names are compared as they are. Expired and paused
// accesses still hold their names.
bool isAccessNameTaken(std::string_view name, const std::vector<Access>& accesses) {
    const std::string_view candidate = trimmed(name);
    return std::any_of(accesses.begin(), accesses.end(),
                       [&](const Access& access) { return equalIgnoringCase(candidate, access.name); });
}

std::int64_t countSimulatorLinks(std::string_view simulatorID, const std::vector<Access>& accesses) {
    return std::count_if(accesses.begin(), accesses.end(), [&](const Access& access) {
        return !access.isLocal && !access.isGuest && access.simulatorID && *access.simulatorID == simulatorID;
    });
}

ShownSimulator shownSimulatorID(const Access& access, const std::optional<std::string>& choice,
                                const std::unordered_set<std::string>& booted) {
    // A booted choice wins over everything, even the simulator the access is fixed to. A choice
    // that is not booted is ignored and the rules below decide.
    if (choice && booted.contains(*choice))
        return {ShownSimulator::Kind::simulator, *choice};
    if (access.isLocal || access.isGuest)
        return {};
    if (access.simulatorID) {
        if (booted.contains(*access.simulatorID))
            return {ShownSimulator::Kind::simulator, *access.simulatorID};
        return {ShownSimulator::Kind::off, {}};
    }
    return {};
}

AccessPartition partitionAccessesForSimulator(const std::vector<Access>& accesses,
                                              const std::optional<std::string>& simulatorID,
                                              const std::function<ShownSimulator(const Access&)>& shown) {
    AccessPartition partition;
    for (const Access& access : accesses) {
        const ShownSimulator where = shown(access);
        switch (where.kind) {
            case ShownSimulator::Kind::none:
                partition.on.push_back(access);
                break;
            case ShownSimulator::Kind::off:
                partition.off.push_back(access);
                break;
            case ShownSimulator::Kind::simulator:
                // Without a `simulatorID` no access that shows a simulator matches, so only those
                // showing nothing in particular go on.
                if (simulatorID && *simulatorID == where.identifier)
                    partition.on.push_back(access);
                break;
        }
    }
    return partition;
}

std::unordered_map<Uuid, std::string, UuidHash> accessNamesByID(const std::vector<Access>& accesses) {
    std::unordered_map<Uuid, std::string, UuidHash> names;
    for (const Access& access : accesses)
        names.try_emplace(access.id, access.name);
    return names;
}

}  // namespace lumvane::access
