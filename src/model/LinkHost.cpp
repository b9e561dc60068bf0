/*
 * Works out the host that links name and the certificate's download address from the values passed
 * in, without reading settings or the network itself.
 */
#include "model/LinkHost.h"

#include <algorithm>

namespace lumvane::shell {
namespace {

// Changes only the ASCII letters A to Z, so the bytes of other UTF-8 characters pass through
// unaltered.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

}  // namespace

std::optional<std::string> linkHost(const LinkHostFacts& facts) {
    if (facts.ownCertificateHost)
        return lowered(*facts.ownCertificateHost);
    if (facts.usesLocalIP && facts.preferredAddress)
        return facts.preferredAddress;
    // An empty name counts as no name, since it would otherwise give the bare host ".local".
    if (facts.localHostName && !facts.localHostName->empty())
        return lowered(*facts.localHostName) + ".local";
    return std::nullopt;
}

std::optional<std::string> certificateDownloadURL(std::optional<bool> isServedCertificateOwn,
                                                  const std::optional<std::string>& selectedAddress,
                                                  std::uint16_t port) {
    if (isServedCertificateOwn != false)
        return std::nullopt;
    return "https://" + selectedAddress.value_or("localhost") + ":" + std::to_string(port) + "/certificate";
}

}  // namespace lumvane::shell
