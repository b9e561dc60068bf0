/*
 * Makes RSA keys and derives the SubjectPublicKeyInfo and the key identifier from the external
 * bytes of a key's public half.
 */
#include "certificates/Keys.h"

#include "base/Digest.h"

namespace lumvane::certificates {

core::Result<platform::PrivateKey, CertificateError> createPrivateKey(int bits) {
    auto key = platform::PrivateKey::generateRsa(bits);
    if (!key)
        return core::Failure(CertificateError::signingFailed("no key"));
    return std::move(*key);
}

std::optional<der::Bytes> subjectPublicKeyInfo(const platform::PrivateKey& key) {
    if (key.kind() != platform::PrivateKey::Kind::rsa)
        return std::nullopt;
    der::Bytes external = key.publicKeyExternal();
    if (external.empty())
        return std::nullopt;
    external.insert(external.begin(), 0x00);  // no unused bits in the last octet
    // The inner {0x05, 0x00} is a complete NULL element, tag and zero length, so it joins the
    // sequence without another encode.
    const der::Bytes algorithm = der::sequence({der::objectIdentifier("1.2.840.113549.1.1.1"), {0x05, 0x00}});
    return der::sequence({algorithm, der::encode(0x03, external)});
}

std::optional<der::Bytes> keyIdentifier(const platform::PrivateKey& key) {
    return keyIdentifier(key.publicKeyExternal());
}

std::optional<der::Bytes> keyIdentifier(der::ByteView publicKeyExternal) {
    // Without this check, keys lacking public bytes would share one identifier, the start of the
    // digest of nothing.
    if (publicKeyExternal.empty())
        return std::nullopt;
    const auto digest = core::sha256(publicKeyExternal);
    return der::Bytes(digest.begin(), digest.begin() + 20);
}

}  // namespace lumvane::certificates
