/*
 * Builds a TLS identity in memory with OpenSSL, so that a test server needs no files: the
 * certificate and its private key leave as DER bytes, and the OpenSSL objects are freed before
 * returning.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "server/PageServer.h"

namespace lumvane::testing {

// A throw-away self-signed TLS identity for "localhost" (P-256, so it is made at once).
inline server::TlsIdentity makeSelfSignedIdentity() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Starts a minute back, so a check made in this same second already finds it valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    server::TlsIdentity identity;
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    identity.chain.push_back(core::Bytes(der, der + length));
    OPENSSL_free(der);
    // Null again, so that i2d allocates a new buffer instead of writing through the freed pointer.
    der = nullptr;
    length = i2d_PrivateKey(key, &der);
    identity.privateKey.assign(der, der + length);
    OPENSSL_free(der);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

}  // namespace lumvane::testing
