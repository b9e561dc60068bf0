#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "certificates/Certificate.h"

namespace lumvane::certificates {

// How a presented chain is checked (OpenSSL's verifier): against which anchors, for which host,
// at which time. A plain value.
struct ChainVerification {
    // Certificates that are trusted as they are; any of them may end the chain, even one that
    // is not self-signed.
    std::vector<Certificate> anchors;
    // Whether the system's own authorities are trusted too; `systemAnchorFile` replaces their
    // default location when set (PEM file of authorities).
    bool systemAnchors = false;
    std::optional<std::string> systemAnchorFile;
    // The server's host name or IP address the leaf must name (TLS server policy); none checks
    // the chain as plain X.509, without host or purpose.
    std::optional<std::string> host;
    // The time of the check; none is now.
    std::optional<core::WallTime> at;
};

// True when `chain` (leaf first, the rest offered as intermediates) verifies: signatures,
// validity dates, basic and name constraints, and the host and purpose when asked for.
// Thread-safe; blocking only for reading the system anchors.
bool verifyChain(const std::vector<Certificate>& chain, const ChainVerification& verification);

}  // namespace lumvane::certificates
