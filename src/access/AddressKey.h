#pragma once

#include <string>
#include <string_view>

namespace lumvane::access {

// The key under which the unknown tokens and refused attempts of one address are counted:
// "::1", addresses beginning "127.", IPv4 and IPv4-mapped addresses and anything that is not an
// IPv6 address are their own key; any other IPv6 address is its /64 network + "/64", so one
// network cannot dodge the lockout by walking its own addresses. Pure; thread-safe.
std::string addressKey(std::string_view address);

// Whether `address` is one the Mac's own access is admitted from: exactly "::1", or beginning "127.".
bool isLoopbackAddress(std::string_view address);

}  // namespace lumvane::access
