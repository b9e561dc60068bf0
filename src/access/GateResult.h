#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/Access.h"
#include "access/Lease.h"
#include "base/Result.h"

namespace lumvane::access {

// A passed gate. `signInHash` is the stored hash of the cookie secret, never the secret itself.
struct Admitted {
    Access access;
    std::string browserID;
    std::string signInHash;
    bool isAgent = false;

    bool operator==(const Admitted&) const = default;
};

// Why a gate refused.
struct GateRefusal {
    enum class Kind {
        expired,       // the access expired at `expiredAt`
        inUse,         // another browser holds the lease, `holder`
        sharingOff,    // sharing is off and the access is not the Mac's own
        paused,        // the access is paused
        invalid,       // unknown or empty token, or unknown sign-in
        noSecret,      // no secret could be made
        lockedOut,     // the address made too many unknown-token attempts
        localOnly,     // the Mac's own access from another address
        viewOnly,      // the request needs control and the access is view-only
        notLocal,      // only an agent on this Mac may ask this
        disconnected,  // the holder was disconnected for idleness and must reconnect
    };

    Kind kind = Kind::invalid;
    std::optional<core::WallTime> expiredAt;  // with `expired`
    std::optional<Lease> holder;              // with `inUse`

    static GateRefusal of(Kind kind) { return GateRefusal{kind, std::nullopt, std::nullopt}; }
    static GateRefusal expired(core::WallTime at) { return GateRefusal{Kind::expired, at, std::nullopt}; }
    static GateRefusal inUse(Lease lease) { return GateRefusal{Kind::inUse, std::nullopt, std::move(lease)}; }

    bool operator==(const GateRefusal&) const = default;
};

// The case name, for logs and tests ("expired", "inUse", ...).
std::string_view describe(GateRefusal::Kind kind);

using GateResult = core::Result<Admitted, GateRefusal>;

// The session number of the lease a request or socket was admitted under; none without a lease.
struct SessionMark {
    std::optional<std::int64_t> number;

    bool operator==(const SessionMark&) const = default;
};

}  // namespace lumvane::access
