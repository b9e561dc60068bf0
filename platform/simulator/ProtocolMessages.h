#pragma once

#include <string>

#include "platform/simulator/ProtocolFields.h"

namespace lumvane::platform::protocol {

// The messages that many operations of the runtime protocol share.

// A message without fields.
struct Empty {
    static void fields(auto&, auto&) {}
};

// A request about one device: its UDID, or "booted" for a booted device; any case.
struct UdidRequest {
    std::string udid;
    static void fields(auto& self, auto& visit) { visit("udid", self.udid); }
};

}  // namespace lumvane::platform::protocol
