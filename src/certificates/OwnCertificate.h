#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "certificates/Certificate.h"
#include "certificates/CertificateError.h"
#include "certificates/Der.h"
#include "platform/crypto/PrivateKey.h"

// Reading the owner's own certificate and private key from chosen files. Pure functions; any thread.
namespace lumvane::certificates::own_certificate {

// The keychain tag of the own key and the user default of the own chain.
inline constexpr const char* kOwnKeyTag = "com.kestaron.Lumvane.own-key";
inline constexpr const char* kOwnChainDefault = "ownCertificateChain";

// A private key with the bytes that stand for it (PKCS #1 for RSA, SEC1 for EC).
struct ReadKey {
    platform::PrivateKey key;
    der::Bytes bytes;
};

// The key of a file: PKCS #8 DER without a PEM label, else by the label of the first PEM block
// ("RSA PRIVATE KEY", "EC PRIVATE KEY", anything else as PKCS #8). Fails with notAKey.
core::Result<ReadKey, CertificateError> readPrivateKey(der::ByteView file);
core::Result<ReadKey, CertificateError> readRsaPrivateKey(der::ByteView der);
// A SEC1 ECPrivateKey on P-256, P-384 or P-521; `curve` (an identifier text) when the key
// itself does not name it. The bytes given back are a normalised SEC1 key.
core::Result<ReadKey, CertificateError> readEcPrivateKey(der::ByteView der, std::optional<std::string> curve);
core::Result<ReadKey, CertificateError> readPkcs8PrivateKey(der::ByteView der);

// The chain, leaf (the certificate of the key) first, others in file order.
struct Matched {
    std::vector<Certificate> chain;
    ReadKey key;
};

// Matches the key to a certificate of the file. Fails with notACertificate, the key's errors,
// keyDoesNotMatch, onlyWildcardNames or noNames.
core::Result<Matched, CertificateError> matchOwnKey(der::ByteView certificateFile, der::ByteView keyFile);

// The key again from its bytes, for a keychain that cannot take the key itself. Fails with keyNotUsable.
core::Result<platform::PrivateKey, CertificateError> importPrivateKey(const der::Bytes& keyBytes);

}  // namespace lumvane::certificates::own_certificate
