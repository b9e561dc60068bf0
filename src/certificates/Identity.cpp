/*
 * Pairs a certificate with a private key only after OpenSSL has confirmed that the two match.
 */
#include "certificates/Identity.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace lumvane::certificates {

std::optional<Identity> Identity::make(Certificate certificate, platform::PrivateKey key) {
    auto* x509 = static_cast<X509*>(certificate.nativeHandle());
    auto* evpKey = static_cast<EVP_PKEY*>(key.nativeHandle());
    if (X509_check_private_key(x509, evpKey) != 1) {
        // A mismatch leaves entries in OpenSSL's per-thread error queue, where later unrelated
        // calls could find them.
        ERR_clear_error();
        return std::nullopt;
    }
    return Identity{std::move(certificate), std::move(key)};
}

}  // namespace lumvane::certificates
