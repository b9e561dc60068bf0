#pragma once

#include <functional>
#include <set>

#include "access/VideoHolder.h"

namespace lumvane::access {

// What the session sweep and the closing of ended sessions need of the simulator feeds. The
// feeds install theirs in the registry at start-up (registry.feeds()); until then nothing is
// installed and the sweep has no feeds to ask or close. Every call takes the feeds' own locks and
// is never made under the registry's lock. Thread-safe.
class SimulatorFeedsService {
  public:
    virtual ~SimulatorFeedsService() = default;

    // Answers the parked frame requests that waited too long.
    virtual void pruneViewers() = 0;
    // Tells each feed's app log and the stage's touch watch whether anyone watches.
    virtual void updateWatchers() = 0;
    // Holders with an open page, a visit that lasts past now, a video peer or an upload.
    virtual std::set<VideoHolder> connectedHolders() = 0;
    // Holders of the uploads in progress.
    virtual std::set<VideoHolder> uploadingHolders() = 0;
    // Removes the pages, streams, video peers and parked requests of the holders `test` accepts.
    virtual void dropHolders(const std::function<bool(const VideoHolder&)>& test) = 0;
    // Forgets the holder's simulator choice when the holder is pinned.
    virtual void forgetChoiceOfPinned(const VideoHolder& holder) = 0;
    // Forgets the simulator choices and pins of every holder of the access.
    virtual void forgetAccess(const Uuid& accessID) = 0;
};

// What the sweep needs of the recording registry. Installed by the recordings in the registry at
// start-up (registry.recordings()).
// Thread-safe; never called under the registry's lock.
class RecordingService {
  public:
    virtual ~RecordingService() = default;
    // The holders of the recordings that run now.
    virtual std::set<VideoHolder> activeRecordingHolders() = 0;
    // Stops the holder's recordings in work of their own; returns without waiting for them.
    virtual void stopRecordingsHeldBy(const VideoHolder& holder) = 0;
};

}  // namespace lumvane::access
