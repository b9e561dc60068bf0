/*
 * Turns the machine's host name and network addresses into the names a server certificate is made
 * for. The form without arguments reads both from the system and passes them to the other, which
 * works on its arguments alone.
 */
#include "certificates/MachineNames.h"

#include <algorithm>

namespace lumvane::certificates {

std::optional<std::string> localName(const std::string& hostName) {
    // "Studio.lan" and "Studio" both give "studio.local": without a dot, find returns npos and
    // substr takes the whole text. ".lan" has an empty first label and gives none.
    std::string label = hostName.substr(0, hostName.find('.'));
    if (label.empty())
        return std::nullopt;
    std::transform(label.begin(), label.end(), label.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return label + ".local";
}

CertificateNames machineNames(const std::optional<std::string>& hostName,
                              const std::vector<platform::NetworkAddress>& addresses) {
    CertificateNames names;
    names.macName = hostName ? localName(*hostName) : std::nullopt;
    if (names.macName)
        names.dnsNames.push_back(*names.macName);
    names.dnsNames.push_back("localhost");
    std::vector<std::string> sorted;
    for (const auto& entry : addresses)
        sorted.push_back(entry.address);
    // Sorting keeps the result the same when the system lists its interfaces in another order.
    std::sort(sorted.begin(), sorted.end());
    names.addresses = {"127.0.0.1", "::1"};
    names.addresses.insert(names.addresses.end(), sorted.begin(), sorted.end());
    return names;
}

CertificateNames machineNames() {
    return machineNames(platform::NetworkAddress::hostName(), platform::NetworkAddress::current());
}

}  // namespace lumvane::certificates
