#pragma once

#include <optional>

#include "base/Result.h"
#include "certificates/CertificateError.h"
#include "certificates/Der.h"
#include "platform/crypto/PrivateKey.h"

namespace lumvane::certificates {

// Size of the keys the system makes for its own authority and server certificate.
inline constexpr int kCertificateKeyBits = 4096;

// A new RSA key of `bits` bits. Blocks, often for seconds at 4096 bits: background work only.
// Fails with signingFailed("no key") when the key cannot be made.
core::Result<platform::PrivateKey, CertificateError> createPrivateKey(int bits = kCertificateKeyBits);

// SubjectPublicKeyInfo as the system writes it, for RSA keys only (rsaEncryption with NULL
// parameters, then the PKCS #1 RSAPublicKey); none for another key or no public key.
std::optional<der::Bytes> subjectPublicKeyInfo(const platform::PrivateKey& key);

// The key identifier: the first 20 bytes of SHA-256 of the public key's external representation
// (RFC 7093 method 1). The private key and its public key give the same bytes.
std::optional<der::Bytes> keyIdentifier(const platform::PrivateKey& key);
std::optional<der::Bytes> keyIdentifier(der::ByteView publicKeyExternal);

}  // namespace lumvane::certificates
