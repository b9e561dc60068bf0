/*
 * Equality and holder identity for presences, so that a rebuilt list can be compared with the one
 * before it.
 */
#include "model/Presence.h"

namespace lumvane::shell {

bool Presence::operator==(const Presence& other) const {
    if (!(access == other.access))
        return false;
    // Levelling both times on a copy leaves the rest to Lease's own comparison.
    access::Lease mine = lease;
    mine.lastSeen = other.lease.lastSeen;
    mine.lastActive = other.lease.lastActive;
    return mine == other.lease;
}

access::VideoHolder holderFor(const access::Access& access, const access::Lease& lease) {
    return {access.id, access.isLocal ? access::thisMacBrowserID(access.id) : lease.browserID};
}

}  // namespace lumvane::shell
