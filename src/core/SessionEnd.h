#pragma once

namespace lumvane::core {

// Why a session ended, handed from the access registry to the activity records and the departure
// notice. The numbers are the codes the registry passes; any code above 2 gives no notice.
enum class SessionEnd : int {
    pageClosed = 0,  // nothing of the holder is open any more
    idle = 1,        // the idle time-out
    expired = 2,     // the access expired
    byOwner = 3,     // the owner changed, paused, renewed or removed the access or stopped sharing
};

}  // namespace lumvane::core
