#pragma once

#include <string>
#include <string_view>

namespace lumvane::core {

// The key under which the failures and refused attempts of one network address are counted:
// "::1" and addresses beginning "127." whole, IPv4 and IPv4-mapped IPv6 addresses whole, any other
// IPv6 address as its /64 network followed by "/64" ("2001:db8:1:2::/64"); a text that is no IPv6
// address (a host name) is its own key. Pure; thread-safe.
std::string addressKey(std::string_view address);

}  // namespace lumvane::core
