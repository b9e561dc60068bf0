#pragma once

#include <optional>
#include <string>
#include <vector>

#include "certificates/CertificateNames.h"

namespace lumvane::server {

// One usable IPv4 address of this machine. A plain value.
struct NetworkAddress {
    std::string interface;  // the interface's name, such as eth0 or tailscale0
    std::string address;    // dotted decimal

    bool operator==(const NetworkAddress&) const = default;

    // The names and addresses the server certificate must cover, as the certificate service takes
    // them: DNS names the machine's ".local" name when it has one, then "localhost"; addresses
    // "127.0.0.1", "::1", then current() sorted as text; the Mac name the ".local" name.
    using Names = certificates::CertificateNames;

    // The usable IPv4 addresses in the order the system lists its interfaces: interfaces that are
    // up and not loopback, without link-local 169.254.x.y; empty when the list cannot be read.
    // Thread-safe; reads the system afresh on each call.
    static std::vector<NetworkAddress> current();

    // The address to put in links: the first tunnel interface's address in 100.64.0.0/10 (the
    // range overlay VPNs hand out), else the first tunnel interface's, else the first; none for
    // an empty list.
    static std::optional<std::string> preferred(const std::vector<NetworkAddress>& addresses);

    // This machine's names now. Thread-safe.
    static Names hostNames();
    // The same from a given host name (none when the machine has none) and addresses.
    static Names hostNames(const std::optional<std::string>& hostName,
                           const std::vector<NetworkAddress>& addresses);

    // The multicast-DNS name that stands for this machine: the first label of the host name,
    // lower-cased, followed by ".local" (what Avahi publishes); none for an empty host name.
    static std::optional<std::string> localName(const std::string& hostName);

    // True for the interfaces of virtual private networks, which links prefer: the names beginning
    // "utun", "tun", "tap", "wg", "ppp" or "tailscale".
    static bool isTunnelInterface(const std::string& name);
};

}  // namespace lumvane::server
