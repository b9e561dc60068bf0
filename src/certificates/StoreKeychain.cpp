/*
 * Adapts the system keychain to the interface the certificate service works with. Calls are passed
 * on to the borrowed store, and failures that it reports are translated into certificate errors on
 * the way back. Certificates are stored under the subject key identifier taken from their own
 * extension, the same value by which they are later looked up. Deleting a key or removing a
 * certificate reports no outcome to the caller.
 */
#include "certificates/StoreKeychain.h"

#include "certificates/CertificateRequest.h"

namespace lumvane::certificates {
namespace {

template <typename T>
core::Result<T, CertificateError> converted(core::Result<T, core::KeychainError> result) {
    if (!result)
        return core::Failure(certificateError(result.error()));
    return std::move(result).value();
}

// The subject key identifier written in the certificate; empty without one.
der::Bytes subjectKeyIdOf(const Certificate& certificate) {
    // The extension's value is itself a DER element, an OCTET STRING (tag 0x04) around the
    // identifier: 04 14 and 20 bytes give those 20 bytes. A missing extension, an unreadable value
    // or another tag gives an empty result.
    const auto value = extensionValue("2.5.29.14", certificate);
    const auto inner = value ? der::readOne(*value) : std::nullopt;
    return inner && inner->tag == 0x04 ? inner->content : der::Bytes{};
}

}  // namespace

CertificateError certificateError(const core::KeychainError& error) {
    switch (error.kind) {
        case core::KeychainError::Kind::keychain:
            return CertificateError::keychain(error.status);
        case core::KeychainError::Kind::notAKey:
            return CertificateError::of(CertificateError::Kind::notAKey);
        case core::KeychainError::Kind::signingFailed:
            return CertificateError::signingFailed(error.text);
    }
    // Reached only if the kind holds a value outside the enumerators; the status is still passed
    // on.
    return CertificateError::keychain(error.status);
}

core::Result<std::optional<platform::PrivateKey>, CertificateError> StoreKeychain::privateKey(
    const std::string& tag) {
    return converted(store_.privateKey(tag));
}

core::Result<platform::PrivateKey, CertificateError> StoreKeychain::createKey(const std::string& tag) {
    return converted(store_.createKey(tag));
}

void StoreKeychain::deleteKey(const std::string& tag) {
    store_.deleteKey(tag);
}

core::Status<CertificateError> StoreKeychain::storeKey(const platform::PrivateKey& key,
                                                       const std::string& tag) {
    return converted(store_.storeKey(key, tag));
}

core::Result<std::optional<Certificate>, CertificateError> StoreKeychain::certificate(
    der::ByteView subjectKeyId) {
    auto found = store_.certificate(subjectKeyId);
    if (!found)
        return core::Failure(certificateError(found.error()));
    // Finding nothing is a success with an empty optional, so callers must tell it apart from a
    // keychain failure.
    if (!*found)
        return std::optional<Certificate>();
    return Certificate::fromDer(**found);
}

core::Status<CertificateError> StoreKeychain::add(const Certificate& certificate) {
    platform::KeychainItem item;
    item.itemClass = platform::KeychainItemClass::certificate;
    // certificate() searches by this identifier, so it must be the one written in the certificate.
    item.subjectKeyID = subjectKeyIdOf(certificate);
    item.label = "Lumvane";
    item.value = certificate.der();
    return converted(store_.add(item));
}

void StoreKeychain::remove(const Certificate& certificate) {
    // Matching the full DER bytes spares another certificate that shares the key identifier, as a
    // renewal for the same key can.
    store_.remove(platform::KeychainQuery::certificateWithValue(certificate.der()));
}

}  // namespace lumvane::certificates
