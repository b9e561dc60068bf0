#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Result.h"
#include "certificates/Certificate.h"
#include "certificates/CertificateError.h"
#include "certificates/CertificateNames.h"
#include "certificates/Der.h"
#include "platform/crypto/PrivateKey.h"

namespace lumvane::certificates {

// What to sign: an X.509 version 3 certificate, either the self-signed authority (whose names
// become its name constraints) or a server certificate (whose names become its subject
// alternative names). A plain value.
struct CertificateRequest {
    std::string subjectName;  // common name of the subject
    std::string issuerName;   // common name of the issuer; the subject's own for the authority
    core::WallTime notBefore;
    core::WallTime notAfter;
    bool isAuthority = false;
    CertificateNames names;  // the Mac name is never written
    // The issuer's whole Name as DER, copied from the issuer's certificate; written in place of a
    // Name made from `issuerName`, so the certificate chains to that very issuer.
    std::optional<der::Bytes> issuer;

    // The DER certificate signed by `issuerKey` (RSA PKCS #1 v1.5 with SHA-384) for the public
    // key of `subjectKey`, with a fresh random serial number. Stores nothing.
    // Fails with keyNotUsable (no RSA public key or key identifier), signingFailed (the cause),
    // notACertificate (the bytes are refused).
    core::Result<Certificate, CertificateError> sign(const platform::PrivateKey& subjectKey,
                                                     const platform::PrivateKey& issuerKey) const;
};

// The extensions in the order they are written: five for the authority, six for a server.
std::vector<der::Bytes> certificateExtensions(const CertificateRequest& request, der::ByteView subjectKeyId,
                                              der::ByteView authorityKeyId);
// SEQUENCE { OID, BOOLEAN TRUE only when critical, OCTET STRING value }.
der::Bytes encodeExtension(const std::string& oid, bool critical, der::ByteView value);
// GeneralNames: every DNS name (unchecked), then every address that is numeric IPv4 or IPv6.
der::Bytes subjectAltNames(const std::vector<std::string>& dnsNames,
                           const std::vector<std::string>& addresses);
// Name: organization "Lumvane", then the common name, each in its own SET.
der::Bytes certificateName(const std::string& commonName);
// 16 random bytes with the high bit of the first cleared, so the INTEGER stays positive.
der::Bytes randomSerialNumber();
// The serial number made from 16 given random bytes.
der::Bytes serialNumberFrom(der::Bytes random);

// The value of the extension `oid` in the first [3] of tbsCertificate; none when absent or
// unreadable.
std::optional<der::Bytes> extensionValue(const std::string& oid, const Certificate& certificate);
// The DNS names and addresses of the subject alternative names; empty lists when there are none.
CertificateNames certificateNames(const Certificate& certificate);
// The text of 4 (IPv4) or 16 (IPv6, compressed lower case) address bytes; none otherwise.
std::optional<std::string> addressText(der::ByteView bytes);

}  // namespace lumvane::certificates
