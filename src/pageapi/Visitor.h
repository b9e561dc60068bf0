#pragma once

#include <optional>
#include <string>

#include "core/Device.h"
#include "http/RequestHead.h"

namespace lumvane::pageapi {

// What a request head says about its sender. The gate judges it; the routes read it. A plain value.
struct Visitor {
    std::optional<std::string>
        host;                  // the Host header without its port, lower-cased; none when missing or empty
    bool isSameOrigin = true;  // no Origin, or Origin is "https://" + the Host as sent
    std::optional<std::string> signInID;  // the cookie "lumvane_signin"; a secret, never logged
    core::Device device;                  // the browser's label and the peer's address
    bool isAgent = false;                 // the user agent begins "lumvane/"; the gate never looks at it

    // The visitor of `head` from the peer at `address` (the connection's address text).
    static Visitor make(const http::RequestHead& head, const std::string& address);

    bool operator==(const Visitor&) const = default;
};

// The name of the sign-in cookie.
inline constexpr const char* kSignInCookie = "lumvane_signin";

}  // namespace lumvane::pageapi
