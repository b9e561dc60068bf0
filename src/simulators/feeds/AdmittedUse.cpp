/*
 * Applies an admitted request to the feeds in a fixed order: it works out the holder, pins it,
 * notes an agent's visit, then drops what the same browser holds under another access. The pin has
 * to come before the visit, because holderSimulator picks the feed by the holder's pin and the
 * visit would otherwise be noted on another simulator's feed.
 */
#include "simulators/feeds/AdmittedUse.h"

namespace lumvane::feeds {
namespace {

using access::Access;
using access::VideoHolder;

// The holder whose view a guest access follows: the followed access's one holder when it is the
// machine's own, else its holder without a browser, which sees the first booted simulator.
std::optional<VideoHolder> followedHolder(access::AccessRegistry& registry, const Access& guest) {
    if (!guest.followsAccessID)
        return std::nullopt;
    // The followed access is read only inside this call. pinHolder reaches the feeds after it has
    // returned, so the two registries are not locked together.
    return registry.withLock([&](access::AccessRegistry::Locked& locked) -> std::optional<VideoHolder> {
        const Access* followed = locked.accessWithID(*guest.followsAccessID);
        if (!followed)
            return std::nullopt;
        return VideoHolder{followed->id, followed->isLocal ? access::thisMacBrowserID(followed->id) : ""};
    });
}

void pinHolder(SimulatorFeeds& feeds, access::AccessRegistry& registry, const Access& access,
               const VideoHolder& holder) {
    if (access.isLocal)
        return;
    if (access.isGuest)
        return feeds.pinToFollowed(followedHolder(registry, access), holder, access.accessType);
    std::optional<std::string> simulatorID = access.simulatorID;
    // With no simulator booted the access stays unfixed and the holder is pinned to none; its next
    // request tries again. The id pinned is the one fixSimulator returns.
    if (!simulatorID) {
        if (const auto first = firstBootedSimulatorID(feeds.cachedSimulators().orEmpty()))
            simulatorID = registry.fixSimulator(access.id, *first);
    }
    feeds.pin(simulatorID, holder, access.accessType);
}

}  // namespace

void noteAdmittedUse(SimulatorFeeds& feeds, access::AccessRegistry& registry,
                     const access::Admitted& admitted) {
    const VideoHolder holder = access::holderOf(admitted.access, admitted.browserID);
    pinHolder(feeds, registry, admitted.access, holder);
    if (admitted.isAgent)
        feeds.holderSimulator(holder).feed->viewers().noteVisit(holder, kAgentVisit);
    feeds.dropHolders([&](const VideoHolder& other) { return isSameBrowserOtherAccess(other, holder); });
}

}  // namespace lumvane::feeds
