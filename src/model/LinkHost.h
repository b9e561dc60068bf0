#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumvane::shell {

// What the host of access links is chosen from, gathered by the model on the main executor.
struct LinkHostFacts {
    std::optional<std::string> ownCertificateHost;  // the user's own certificate's first plain name
    std::optional<std::string> localHostName;       // the machine's local host name, without ".local"
    bool usesLocalIP = false;                       // the stored choice
    std::optional<std::string> preferredAddress;    // the preferred local IPv4 address
};

// The host that links name: the own certificate's name, lower case, whatever the choice says;
// else the preferred address when the owner chose it and there is one; else the local host name,
// lower case, with ".local"; none when there is nothing to name. Pure.
std::optional<std::string> linkHost(const LinkHostFacts& facts);

// Where visitors download the Mac certificate: "https://" + host (or "localhost") + ":" + port +
// "/certificate"; none while no certificate is served (`isServedCertificateOwn` none) or the
// user's own is (true).
std::optional<std::string> certificateDownloadURL(std::optional<bool> isServedCertificateOwn,
                                                  const std::optional<std::string>& selectedAddress,
                                                  std::uint16_t port);

}  // namespace lumvane::shell
