/*
 * Wraps the public half of the caller's key in a certificate valid for one day from now, signs it
 * with that same key and returns the encoded bytes.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

#include "platform/crypto/PrivateKey.h"

namespace lumvane::testing {

// A small self-signed certificate (DER) of `key`, for tests that store certificates.
inline std::vector<std::uint8_t> selfSignedCertificate(const platform::PrivateKey& key) {
    // Borrowed from `key`: only the certificate is freed below.
    auto* pkey = static_cast<EVP_PKEY*>(key.nativeHandle());
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test"), -1,
                               -1, 0);
    // The issuer equals the subject, which together with the key's own signature makes it
    // self-signed.
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, pkey);
    X509_sign(certificate, pkey, EVP_sha256());
    // Null makes i2d allocate the buffer, which is copied into the vector and then freed.
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate, &out);
    std::vector<std::uint8_t> der(out, out + length);
    OPENSSL_free(out);
    X509_free(certificate);
    return der;
}

}  // namespace lumvane::testing
