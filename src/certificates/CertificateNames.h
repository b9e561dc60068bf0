#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumvane::certificates {

// The names a server certificate must carry. A plain value; equal when all three fields are
// equal, lists in order, so a reordered listing counts as new names.
struct CertificateNames {
    std::vector<std::string> dnsNames;   // host names, lower case
    std::vector<std::string> addresses;  // numeric IPv4 or IPv6 addresses
    std::optional<std::string> macName;  // names the authority only; never written into a server certificate

    bool operator==(const CertificateNames&) const = default;
};

}  // namespace lumvane::certificates
