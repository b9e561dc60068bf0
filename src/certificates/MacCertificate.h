#pragma once

#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Result.h"
#include "certificates/Certificate.h"
#include "certificates/CertificateError.h"
#include "certificates/CertificateKeychain.h"
#include "certificates/CertificateNames.h"
#include "certificates/ServedCertificate.h"

// The Mac's own certificate in the keychain: a self-signed authority that visitors install, and a
// server certificate it signs for the names the Mac answers to. Each preparation reuses what is
// stored and makes only what is missing, stale or no longer fitting. No state of its own.
namespace lumvane::certificates::mac_certificate {

// The keychain tags of the authority's and the server certificate's private keys.
struct KeyTags {
    std::string authority;
    std::string server;
};

// The tags of the shared certificate service.
KeyTags standardKeyTags();

struct Loaded {
    ServedCertificate served;  // chain [server certificate, authority], isOwn false
    bool isNewAuthority = false;
    bool isNewCertificate = false;
};

// Reuses or makes both keys and both certificates for `names` at `now`. Blocks (keychain calls,
// RSA key generation): background work only, under the service's change lock.
// Fails with the keychain's errors, the signing errors, or keyNotUsable.
core::Result<Loaded, CertificateError> load(const CertificateNames& names, const KeyTags& tags,
                                            core::WallTime now, CertificateKeychain& keychain);

// "Lumvane authority", or "Lumvane authority (<name>)".
std::string authorityName(const std::optional<std::string>& macName);

// True when the authority has 30 days or more left and readable name constraints.
bool isAuthorityUsable(const Certificate& authority, core::WallTime now);

// The names the authority permits, or `names` when it has no readable constraints.
CertificateNames permittedBy(const Certificate& authority, const CertificateNames& names);

}  // namespace lumvane::certificates::mac_certificate
