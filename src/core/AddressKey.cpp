/*
 * Reduces an address to its counting key, cutting ordinary IPv6 addresses to their network half.
 */
#include "core/AddressKey.h"

#include <arpa/inet.h>

#include <cstring>

namespace lumvane::core {

std::string addressKey(std::string_view address) {
    if (address == "::1" || address.starts_with("127."))
        return std::string(address);
    const std::string text(address);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, text.c_str(), &parsed) != 1)
        return text;
    // Mapped addresses all begin with 8 zero bytes, so the cut below would merge them into one
    // key.
    if (IN6_IS_ADDR_V4MAPPED(&parsed))
        return text;
    // Clears the last 8 of 16 bytes: 2001:db8:1:2::5 and 2001:db8:1:2::9 both give
    // 2001:db8:1:2::/64.
    std::memset(parsed.s6_addr + 8, 0, 8);
    char network[INET6_ADDRSTRLEN];
    if (::inet_ntop(AF_INET6, &parsed, network, sizeof network) == nullptr)
        return text;
    return std::string(network) + "/64";
}

}  // namespace lumvane::core
