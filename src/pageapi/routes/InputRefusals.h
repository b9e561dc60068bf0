#pragma once

#include "http/RefusalReply.h"
#include "input/InputRefusal.h"

namespace lumvane::pageroutes {

// The reply that says why input or a tree read was refused: sessionEnded 403 "sessionEnded", busy
// 409 "busy", notReady 503 "notReady", noTree 503 "noTree", reopenApp 409 "reopenApp",
// elementGone 409 "elementGone", refForgotten and unknownRef 400 "unknownRef".
http::RefusalReply inputRefusalReply(const input::InputRefusal& refusal);

}  // namespace lumvane::pageroutes
