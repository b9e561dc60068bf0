#pragma once

#include <cstdint>

#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "picture/ViewerConnection.h"

namespace lumvane::picture {

// A request kept open until something answers it or it times out. Whoever parks it owns it in its
// own locked state until it answers it, closes its connection or hands it over. A plain value.
struct ParkedRequest {
    ViewerConnectionRef connection;  // where the reply goes
    std::int64_t after = 0;          // what the requester already has
    access::VideoHolder holder;      // who asked
    core::BootTime parkedAt{};       // when it was parked, on the monotonic clock
};

}  // namespace lumvane::picture
