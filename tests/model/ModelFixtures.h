/*
 * Builds the small values that the model's tests share, with fixed defaults so that expected texts
 * and orders can be written out. The builders stack: uuidNumber gives the id for anAccess, the
 * local and guest variants start from that, and aPresence joins an access to a lease. Times are
 * measured from kNow rather than the real clock.
 */
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "model/Presence.h"
#include "simulators/Simulator.h"
#include "texts/Texts.h"

namespace lumvane::shell {

// Small values for the model's tests: accesses named by a number, simulators by a short id.

inline const core::WallTime kNow{std::chrono::seconds(1'800'000'000)};

// The number goes into the last byte and is cut to 8 bits, so only 0 to 255 give distinct ids: 257
// would equal 1.
inline access::Uuid uuidNumber(int number) {
    access::Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(number);
    return id;
}

inline access::Access anAccess(int number, std::string name) {
    access::Access access;
    access.id = uuidNumber(number);
    access.name = std::move(name);
    access.token = "token-" + std::to_string(number);
    return access;
}

inline access::Access aLocalAccess(int number) {
    auto access = anAccess(number, "This Mac");
    access.isLocal = true;
    return access;
}

inline access::Access aGuestAccess(int number) {
    auto access = anAccess(number, "guest");
    access.isGuest = true;
    return access;
}

// By default the lease began 65 minutes before kNow and was last seen and active at kNow itself.
inline access::Lease aLease(std::string browserID, core::WallTime since = kNow - std::chrono::minutes(65)) {
    access::Lease lease;
    lease.browserID = std::move(browserID);
    lease.address = "192.168.1.20";
    lease.browser = "Safari";
    lease.since = since;
    lease.lastSeen = kNow;
    lease.lastActive = kNow;
    lease.session = 1;
    return lease;
}

// Presences made without a browser id all share "browser"; give each its own where they must
// differ.
inline Presence aPresence(access::Access access, std::string browserID = "browser") {
    return {std::move(access), aLease(std::move(browserID))};
}

inline simulators::Simulator aSimulator(
    std::string id, std::string name,
    simulators::SimulatorFamily family = simulators::SimulatorFamily::iPhone, std::string system = "iOS 18.2",
    bool isBooted = true) {
    return {std::move(id), std::move(name), family, std::move(system), isBooted, 3.0, std::nullopt};
}

// Answers the feeds' question from a table of holders' simulators.
struct FakeChoices {
    std::map<access::VideoHolder, simulators::Simulator> shown;

    // A holder missing from the table gets nullopt, and a found simulator is returned as a copy.
    std::optional<simulators::Simulator> operator()(const access::VideoHolder& holder) const {
        const auto found = shown.find(holder);
        if (found == shown.end())
            return std::nullopt;
        return found->second;
    }
};

// Runs a test in English, then gives the process its own language back.
class InEnglish {
  public:
    InEnglish() { core::setLanguageOverride(core::Language::english); }
    // Clears the override rather than restoring an earlier one, so guards do not nest: when an
    // inner one ends, the outer one's English ends too.
    ~InEnglish() { core::setLanguageOverride(std::nullopt); }
    // A copy would clear the override when it died, while the first guard was still in use.
    InEnglish(const InEnglish&) = delete;
    InEnglish& operator=(const InEnglish&) = delete;
};

}  // namespace lumvane::shell
