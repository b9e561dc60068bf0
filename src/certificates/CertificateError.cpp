/*
 * Turns a CertificateError into text in two independent ways: describe builds a fixed string from
 * the kind and its payload, and message picks a localized text. Both are plain switches over the
 * kind and keep no state. A new kind needs a case in each, or it ends at the fallback return below
 * the switch.
 */
#include "certificates/CertificateError.h"

#include "texts/CertificatesTexts.h"

namespace lumvane::certificates {

std::string describe(const CertificateError& error) {
    using Kind = CertificateError::Kind;
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a kind missing here.
    switch (error.kind) {
        case Kind::signingFailed:
            return "signingFailed(" + error.text + ")";
        case Kind::keychain:
            return "keychain(" + std::to_string(error.status) + ")";
        case Kind::fileUnreadable:
            return "fileUnreadable(" + error.text + ")";
        case Kind::keyNotUsable:
            return "keyNotUsable";
        case Kind::notACertificate:
            return "notACertificate";
        case Kind::notAKey:
            return "notAKey";
        case Kind::keyDoesNotMatch:
            return "keyDoesNotMatch";
        case Kind::noNames:
            return "noNames";
        case Kind::onlyWildcardNames:
            return "onlyWildcardNames";
        case Kind::filesMissing:
            return "filesMissing";
    }
    return "unknown";
}

core::LocalizedText message(const CertificateError& error) {
    using Kind = CertificateError::Kind;
    switch (error.kind) {
        case Kind::signingFailed:
        // These two kinds share one text, and the cause in error.text is dropped; only describe
        // tells them apart.
        case Kind::keyNotUsable:
            return texts::certificate_msg_mac_certificate_could_not_be();
        case Kind::keychain:
            return texts::certificate_msg_keychain(error.status);
        case Kind::fileUnreadable:
            return texts::certificate_msg_could_not_be_read(error.text);
        case Kind::notACertificate:
            return texts::certificate_msg_not_a_certificate();
        case Kind::notAKey:
            return texts::certificate_msg_not_a_key();
        case Kind::keyDoesNotMatch:
            return texts::certificate_msg_key_does_not_match();
        case Kind::noNames:
            return texts::certificate_msg_no_names();
        case Kind::onlyWildcardNames:
            return texts::certificate_msg_only_wildcard_names();
        case Kind::filesMissing:
            return texts::certificate_msg_files_missing();
    }
    // Reached only by a value outside the listed kinds; it gets the general text.
    return texts::certificate_msg_mac_certificate_could_not_be();
}

}  // namespace lumvane::certificates
