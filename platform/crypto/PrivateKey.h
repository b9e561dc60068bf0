#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/Bytes.h"

namespace lumvane::platform {

// A private key held in memory (OpenSSL EVP_PKEY): RSA, or EC for imported own certificates.
// It stands for the platform's key reference; the keychain keeps it as PKCS #8 DER.
// A value with shared, immutable content; thread-safe.
class PrivateKey {
  public:
    enum class Kind {
        rsa,  // RSA of any size
        ec,   // elliptic curve (P-256, P-384, P-521)
    };

    // A new RSA key of `bits` bits; none when generation fails.
    static std::optional<PrivateKey> generateRsa(int bits);
    // From PKCS #8 PrivateKeyInfo DER; none when unreadable.
    static std::optional<PrivateKey> fromPkcs8(std::span<const std::uint8_t> der);
    // From a PKCS #1 RSAPrivateKey DER; none when unreadable.
    static std::optional<PrivateKey> fromRsaPkcs1(std::span<const std::uint8_t> der);
    // From an EC key's parts: the curve ("P-256", "P-384" or "P-521"), the uncompressed public
    // point (04 || X || Y) and the private scalar; none unless the point is the scalar's.
    static std::optional<PrivateKey> fromEcParts(const char* curve, std::span<const std::uint8_t> point,
                                                 std::span<const std::uint8_t> scalar);
    // From DER of any private-key format the system knows (PKCS #8, PKCS #1, SEC1); none when
    // unreadable.
    static std::optional<PrivateKey> fromAnyDer(std::span<const std::uint8_t> der);

    Kind kind() const;
    int bits() const;

    // PKCS #8 PrivateKeyInfo DER of the key.
    core::Bytes pkcs8() const;
    // The public key's external representation: PKCS #1 RSAPublicKey DER for RSA, the
    // uncompressed point (04 || X || Y) for EC. Empty when the key has no usable public part.
    core::Bytes publicKeyExternal() const;
    // SubjectPublicKeyInfo DER of the public key.
    core::Bytes subjectPublicKeyInfo() const;

    // RSA PKCS #1 v1.5 signature over SHA-384 of `message`; none when signing fails.
    std::optional<core::Bytes> signSha384(std::span<const std::uint8_t> message) const;

    // Same key material (compares the public keys).
    bool operator==(const PrivateKey& other) const;

    // The OpenSSL key (EVP_PKEY*), borrowed for as long as this value lives; for the layers that
    // adapt OpenSSL (TLS identity, X.509 checks).
    void* nativeHandle() const;

    // Takes one reference of an EVP_PKEY*.
    static PrivateKey adoptNative(void* evpKey);

  private:
    explicit PrivateKey(std::shared_ptr<void> key) : key_(std::move(key)) {}
    std::shared_ptr<void> key_;
};

}  // namespace lumvane::platform
