/*
 * Lists the machine's IPv4 addresses and picks the one to offer to others. `current` filters what
 * the system reports, and its list is meant for `preferred`, which ranks by interface name and
 * address range and otherwise keeps the list's order. The class holds no shared state, so each
 * query stands alone.
 */
#include "platform/system/NetworkAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace lumvane::platform {
namespace {

// True for an address in 100.64.0.0/10: four numbers, the first 100, the second 64 to 127.
bool isSharedAddressSpace(const std::string& address) {
    std::vector<long> numbers;
    std::string_view rest = address;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        std::string_view piece = rest.substr(0, dot);
        long value = 0;
        if (!piece.empty()) {
            const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (error == std::errc() && end == piece.data() + piece.size())
                numbers.push_back(value);
        }
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return numbers.size() == 4 && numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

}  // namespace

std::optional<std::string> NetworkAddress::hostName() {
    // The buffer starts zeroed and its last byte is never offered to gethostname, so the name is
    // always terminated.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return std::nullopt;
    std::string text(name.data());
    if (text.empty())
        return std::nullopt;
    return text;
}

std::vector<NetworkAddress> NetworkAddress::current() {
    std::vector<NetworkAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        // An interface without an address is listed with a null pointer, so that is tested before
        // the family. One with several IPv4 addresses appears once for each.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        std::array<char, 1025> host{};
        // NI_NUMERICHOST formats the address as digits, without a name lookup that could block.
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0,
                          NI_NUMERICHOST) != 0) {
            continue;
        }
        std::string text(host.data());
        if (text.starts_with("169.254."))
            continue;
        result.push_back({entry->ifa_name, std::move(text)});
    }
    ::freeifaddrs(list);
    return result;
}

bool NetworkAddress::isTunnelInterface(const std::string& name) {
    // These are prefixes, so "tun" covers tun0 but not utun3, which needs its own entry.
    for (const char* prefix : {"utun", "tun", "tap", "wg", "ppp", "tailscale"}) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

std::optional<std::string> NetworkAddress::preferred(const std::vector<NetworkAddress>& addresses) {
    if (addresses.empty())
        return std::nullopt;
    const auto tunnel = [](const NetworkAddress& entry) { return isTunnelInterface(entry.interface); };
    for (const auto& entry : addresses) {
        if (tunnel(entry) && isSharedAddressSpace(entry.address))
            return entry.address;
    }
    if (auto found = std::find_if(addresses.begin(), addresses.end(), tunnel); found != addresses.end()) {
        return found->address;
    }
    return addresses.front().address;
}

}  // namespace lumvane::platform
