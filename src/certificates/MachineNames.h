#pragma once

#include <optional>
#include <string>
#include <vector>

#include "certificates/CertificateNames.h"
#include "platform/system/NetworkAddress.h"

namespace lumvane::certificates {

// The names and addresses the server certificate must cover, as the certificate service takes
// them: DNS names the machine's ".local" name when it has one, then "localhost"; addresses
// "127.0.0.1", "::1", then the machine's addresses sorted as text; the Mac name the ".local" name.

// This machine's names now, read afresh. Thread-safe.
CertificateNames machineNames();
// The same from a given host name (none when the machine has none) and addresses.
CertificateNames machineNames(const std::optional<std::string>& hostName,
                              const std::vector<platform::NetworkAddress>& addresses);

// The multicast-DNS name that stands for this machine: the first label of the host name,
// lower-cased, followed by ".local" (what Avahi publishes); none for an empty host name.
std::optional<std::string> localName(const std::string& hostName);

}  // namespace lumvane::certificates
