#pragma once

#include "access/Access.h"
#include "access/Lease.h"
#include "access/VideoHolder.h"

namespace lumvane::shell {

// One access that someone holds right now, with the lease of the browser holding it. A plain
// value; the model rebuilds its list every second and publishes it only when it changed.
struct Presence {
    access::Access access;
    access::Lease lease;

    // Its identity is its access's.
    const access::Uuid& id() const { return access.id; }

    // Field by field, except the lease's `lastSeen` and `lastActive`: they move with every request,
    // and a presence that only stayed connected is the same presence.
    bool operator==(const Presence& other) const;
};

// The holder under which the page server and the feeds know whoever holds `access` with `lease`.
// Every browser on the Mac's own access is the one holder "this-mac-" + the access id, whatever
// browser id its lease carries; any other access is held by its lease's browser. Every lookup of a
// person's simulator, link or video reading goes through this, so all of them agree.
access::VideoHolder holderFor(const access::Access& access, const access::Lease& lease);

}  // namespace lumvane::shell
