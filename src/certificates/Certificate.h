#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "certificates/Der.h"

namespace lumvane::certificates {

// One X.509 certificate, kept as its DER bytes and the system's parsed form (OpenSSL X509).
// A value with shared, immutable content; thread-safe. Equal when the DER bytes are equal.
class Certificate {
  public:
    // The certificate when the bytes are exactly one certificate the system accepts; else none.
    static std::optional<Certificate> fromDer(der::ByteView der);

    const der::Bytes& der() const;
    // The end of validity; none when it cannot be read.
    std::optional<core::WallTime> notAfter() const;
    // A short name of the subject: its last common name; none without one.
    std::optional<std::string> subjectSummary() const;
    // The DER of the subject's and the issuer's Name, exactly as the certificate holds them.
    der::Bytes subjectName() const;
    der::Bytes issuerName() const;
    // The external representation of the subject's public key (PKCS #1 RSAPublicKey for RSA,
    // the uncompressed point for EC); empty when it cannot be had.
    der::Bytes publicKeyExternal() const;

    bool operator==(const Certificate& other) const { return der() == other.der(); }

    // The OpenSSL certificate (X509*), borrowed for as long as this value lives; for the layers
    // that adapt OpenSSL (TLS identity, chain checks).
    void* nativeHandle() const;

  private:
    struct Data;
    explicit Certificate(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    std::shared_ptr<const Data> data_;
};

}  // namespace lumvane::certificates
