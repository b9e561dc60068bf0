#pragma once

#include <cstdint>
#include <string>

#include "texts/Texts.h"

namespace lumvane::certificates {

// The one error of certificate and keychain work. A plain value; equal when the case and the
// payload are equal.
struct CertificateError {
    enum class Kind {
        signingFailed,      // a key or signature could not be made (text: the cause)
        keychain,           // the keychain refused an operation (status: its code)
        fileUnreadable,     // a chosen file could not be read (text: the cause)
        keyNotUsable,       // a key has no usable public key, or no identity can be made
        notACertificate,    // bytes that should be a certificate are not one
        notAKey,            // a private key cannot be read or made into a key
        keyDoesNotMatch,    // the key belongs to no certificate of the file
        noNames,            // the certificate names no host
        onlyWildcardNames,  // the certificate names only wildcard hosts
        filesMissing,       // the chosen files lack a certificate or a key
    };

    Kind kind;
    std::string text;         // signingFailed, fileUnreadable
    std::int32_t status = 0;  // keychain

    static CertificateError signingFailed(std::string cause) {
        return {Kind::signingFailed, std::move(cause)};
    }
    static CertificateError keychain(std::int32_t status) { return {Kind::keychain, {}, status}; }
    static CertificateError fileUnreadable(std::string cause) {
        return {Kind::fileUnreadable, std::move(cause)};
    }
    static CertificateError of(Kind kind) { return {kind, {}}; }

    bool operator==(const CertificateError&) const = default;
};

// For logs: the case's name and its payload, e.g. "keychain(-25300)".
std::string describe(const CertificateError& error);

// The text the owner sees for the error.
core::LocalizedText message(const CertificateError& error);

}  // namespace lumvane::certificates
