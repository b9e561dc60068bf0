#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/UuidHash.h"
#include "base/Clock.h"
#include "core/AccessFacts.h"

namespace lumvane::access {

// What the holder of an access may do.
enum class AccessType {
    viewOnly,  // sees the screen
    control,   // may also touch, type and scroll
};

// "viewOnly" or "control", the stored form.
std::string_view accessTypeText(AccessType type);
std::optional<AccessType> accessTypeFromText(std::string_view text);

// One shareable access: a link with its secret token. A plain value.
struct Access {
    Uuid id;
    std::string name;
    std::string token;  // the link's secret: never logged
    std::optional<core::WallTime> lastUsed;
    std::optional<core::WallTime> expiresAt;  // expired at and after this moment
    bool isLocal = false;                     // the Mac's own access: loopback only
    bool isGuest = false;                     // the agents' shared guest access
    AccessType accessType = AccessType::viewOnly;
    std::optional<std::string> simulatorID;  // the simulator it is fixed to
    std::optional<Uuid> followsAccessID;     // on the guest access: the agent's local access
    bool isPaused = false;

    bool operator==(const Access&) const = default;

    // True at and after `expiresAt`.
    bool isExpired(core::WallTime now) const { return expiresAt && *expiresAt <= now; }
};

// What the activity records and notices need to know of an access.
core::AccessFacts accessFacts(const Access& access);

// The name shown for an access: the localised guest label for the guest access, else its name.
std::string displayName(const Access& access);

// Whether `address` is one the Mac's own access is admitted from: exactly "::1", or beginning "127.".
bool isLoopbackAddress(std::string_view address);

// "/#token=" + token, then "&cert=" + cert (unchanged) when a fingerprint is given.
std::string linkFragment(const Access& access, const std::optional<std::string>& cert);

// "https://" + host ("localhost" for the Mac's own access or without a host) + ":" + port +
// the fragment.
std::string link(const Access& access, const std::optional<std::string>& host, std::uint16_t port,
                 const std::optional<std::string>& cert);

// Whether `name`, trimmed, equals the name of any access, ignoring letter case (Unicode case
// folding).
bool isAccessNameTaken(std::string_view name, const std::vector<Access>& accesses);

// How many ordinary (neither local nor guest) accesses are fixed to `simulatorID`.
std::int64_t countSimulatorLinks(std::string_view simulatorID, const std::vector<Access>& accesses);

// The simulator an access shows on the stage: an identifier, none, or off (fixed to a simulator
// that is not booted).
struct ShownSimulator {
    enum class Kind {
        none,       // shows nothing in particular
        off,        // fixed to a simulator that is not booted
        simulator,  // shows `identifier`
    };
    Kind kind = Kind::none;
    std::string identifier;

    bool operator==(const ShownSimulator&) const = default;
};

// `choice` is the simulator whose lineup entry shows the access's person; `booted` holds the
// booted simulators' identifiers.
ShownSimulator shownSimulatorID(const Access& access, const std::optional<std::string>& choice,
                                const std::unordered_set<std::string>& booted);

struct AccessPartition {
    std::vector<Access> on;
    std::vector<Access> off;
};

// Splits accesses for the simulator `simulatorID`: those showing nothing in particular or that
// simulator go on, those fixed to a simulator that is off go off, the rest are left out. `shown`
// is `shownSimulatorID` bound to the stage's choice for each access and the booted simulators.
AccessPartition partitionAccessesForSimulator(const std::vector<Access>& accesses,
                                              const std::optional<std::string>& simulatorID,
                                              const std::function<ShownSimulator(const Access&)>& shown);

// Each access's name (not its display name) by id; of two with one id the first stays.
std::unordered_map<Uuid, std::string, UuidHash> accessNamesByID(const std::vector<Access>& accesses);

// Trims white space and line breaks from both ends.
std::string_view trimmed(std::string_view text);

// Cuts UTF-8 `text` to its first `count` characters, never inside one.
void keepFirstCharacters(std::string& text, std::size_t count);

}  // namespace lumvane::access
