#pragma once

#include <optional>
#include <string>

#include "access/Access.h"
#include "access/Lease.h"
#include "base/Clock.h"
#include "texts/Texts.h"

namespace lumvane::panels {

// The derived state of an access row's switch and avatar. A plain value.
struct AccessRowActions {
    bool isSwitchOn = false;       // the switch shows on
    bool isSwitchEnabled = false;  // the switch can be flipped
    bool isAvatarDimmed = false;   // the avatar is drawn at half opacity

    bool operator==(const AccessRowActions&) const = default;

    // Enabled while sharing and not expired at `now`; on when enabled and not paused; dimmed when
    // paused or expired, whether or not sharing is on.
    static AccessRowActions make(const access::Access& access, bool isSharing, core::WallTime now);
};

// The dot before a time line.
enum class TimeDot {
    none,    // no dot
    inUse,   // someone is connected
    red,     // expired
    paused,  // paused
};

// The row's time line: its text, shown verbatim, and the colour of its dot. A plain value.
struct AccessTimeLine {
    std::string text;
    TimeDot dot = TimeDot::none;

    bool operator==(const AccessTimeLine&) const = default;
};

// The last-use words: never used, or used some time before `now` (the relative date), worded for
// the local access or any other.
std::string lastUseText(const access::Access& access, core::WallTime now, core::Language language);

// The first rule that applies: connected for the lease's time up to `now`; expired on its date;
// the last use; paused, " · " and the last use. `now` is also the moment relative dates count from.
AccessTimeLine accessTimeLine(const access::Access& access, const std::optional<access::Lease>& lease,
                              core::WallTime now, core::Language language);

// The avatar's letter: the first user-perceived character of the access's own name (not its
// display name) trimmed at both ends, upper-cased; "?" when nothing is left.
std::string avatarInitial(const access::Access& access);

}  // namespace lumvane::panels
