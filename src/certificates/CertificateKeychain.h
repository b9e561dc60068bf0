#pragma once

#include <optional>
#include <string>

#include "base/Result.h"
#include "certificates/Certificate.h"
#include "certificates/CertificateError.h"
#include "certificates/Der.h"
#include "platform/crypto/PrivateKey.h"

namespace lumvane::certificates {

// The keychain operations the certificate service uses: private keys found by their tag, and
// certificates found by their subject key identifier. Every call blocks: background work only.
// Implementations are thread-safe.
class CertificateKeychain {
  public:
    virtual ~CertificateKeychain() = default;

    // The private key stored under the tag; none when there is none. Fails with keychain(status).
    virtual core::Result<std::optional<platform::PrivateKey>, CertificateError> privateKey(
        const std::string& tag) = 0;
    // Makes a new RSA 4096 key and stores it under the tag. Fails with keychain(status) or signingFailed.
    virtual core::Result<platform::PrivateKey, CertificateError> createKey(const std::string& tag) = 0;
    // Removes every key stored under the tag; statuses are ignored.
    virtual void deleteKey(const std::string& tag) = 0;
    // Stores the key under the tag in place of any key there. Fails with notAKey (no public key)
    // or keychain(status).
    virtual core::Status<CertificateError> storeKey(const platform::PrivateKey& key,
                                                    const std::string& tag) = 0;
    // The certificate whose subject key identifier is `subjectKeyId`; none when there is none.
    // Fails with keychain(status).
    virtual core::Result<std::optional<Certificate>, CertificateError> certificate(
        der::ByteView subjectKeyId) = 0;
    // Stores a certificate; one already stored counts as success. Fails with keychain(status).
    virtual core::Status<CertificateError> add(const Certificate& certificate) = 0;
    // Removes a stored certificate; statuses are ignored.
    virtual void remove(const Certificate& certificate) = 0;
};

}  // namespace lumvane::certificates
