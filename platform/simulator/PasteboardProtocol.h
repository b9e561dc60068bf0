#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simulator/ProtocolFields.h"
#include "platform/simulator/ProtocolMessages.h"

namespace lumvane::platform::protocol {

// The runtime protocol's operations on a booted device's pasteboard beyond its text (rows of
// `RuntimeOperations`, whose rules RuntimeProtocol.h gives).

// What the pasteboard holds.
struct PasteboardState {
    std::optional<std::string> text;  // none when its item has no text
    std::vector<std::string> types;   // sorted, each once
    std::uint64_t changeCount = 0;
    static void fields(auto& self, auto& visit) {
        visit("text", self.text);
        visit("types", self.types);
        visit("changeCount", self.changeCount);
    }
};

struct SetPasteboardDataRequest {
    std::string udid;
    std::string type;  // for example "public.png"
    std::string data;  // base64
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("type", self.type);
        visit("data", self.data);
    }
};

// Replaces the pasteboard's item with data of one type.
struct SetPasteboardData {
    static constexpr std::string_view kName = "setPasteboardData";
    using Request = SetPasteboardDataRequest;
    using Reply = PasteboardState;
};
struct ClearPasteboard {
    static constexpr std::string_view kName = "clearPasteboard";
    using Request = UdidRequest;
    using Reply = PasteboardState;
};

}  // namespace lumvane::platform::protocol
