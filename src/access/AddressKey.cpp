#include "access/AddressKey.h"

#include <arpa/inet.h>

#include <cstring>

namespace lumvane::access {

bool isLoopbackAddress(std::string_view address) {
    return address == "::1" || address.starts_with("127.");
}

std::string addressKey(std::string_view address) {
    if (isLoopbackAddress(address))
        return std::string(address);
    // inet_pton wants a terminated text; a text with a zone or other extras does not parse and
    // stays its own key.
    const std::string text(address);
    in6_addr parsed{};
    if (text.size() >= INET6_ADDRSTRLEN || inet_pton(AF_INET6, text.c_str(), &parsed) != 1)
        return text;
    if (IN6_IS_ADDR_V4MAPPED(&parsed))
        return text;
    std::memset(parsed.s6_addr + 8, 0, 8);
    char network[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &parsed, network, sizeof network) == nullptr)
        return text;
    return std::string(network) + "/64";
}

}  // namespace lumvane::access
