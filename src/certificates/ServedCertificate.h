#pragma once

#include <optional>
#include <string>
#include <vector>

#include "certificates/Certificate.h"
#include "certificates/CertificateNames.h"
#include "certificates/Identity.h"

namespace lumvane::certificates {

// The certificate the page server serves: the leaf with its key, and the chain the server sends,
// leaf first. For the Mac certificate the chain is exactly [server certificate, Mac authority];
// for an own certificate it is the imported chain. A plain value; thread-safe.
struct ServedCertificate {
    Identity identity;
    std::vector<Certificate> chain;  // never empty; chain.front() is identity.certificate
    bool isOwn = false;
    CertificateNames names;   // the leaf's subject alternative names, no Mac name
    std::string fingerprint;  // of certificateToTrust(): 43 characters of URL-safe base64

    // Requires: chain is not empty.
    static ServedCertificate make(Identity identity, std::vector<Certificate> chain, bool isOwn);

    // What a visitor installs and trusts: the leaf of an own certificate, the authority (the last
    // of the chain) of the Mac certificate.
    const Certificate& certificateToTrust() const;
    // For an own certificate, the first DNS name that is not a wildcard, lower-cased; else none.
    std::optional<std::string> ownHostName() const;
    // The leaf's subject summary, else its first DNS name, else "not available" in words.
    std::string displayName() const;

    bool operator==(const ServedCertificate&) const = default;
};

// SHA-256 of the DER bytes in URL-safe base64 without "=": 43 characters.
std::string certificateFingerprint(const Certificate& certificate);

// The note shown when the served certificate expires within 14 days (or has expired); none
// when there is no expiry date or it lies 14 days or more after `now`. In the current language.
std::optional<std::string> certificateExpiryNote(std::optional<core::WallTime> expiry, core::WallTime now);

// Whether this computer's user trusts the certificate as an authority for TLS servers.
bool isTrustedOnThisMac(const Certificate& certificate);

}  // namespace lumvane::certificates
