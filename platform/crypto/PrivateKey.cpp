#include "platform/crypto/PrivateKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace lumvane::platform {
namespace {

EVP_PKEY* raw(const std::shared_ptr<void>& key) { return static_cast<EVP_PKEY*>(key.get()); }

std::shared_ptr<void> own(EVP_PKEY* key) {
    return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

template <typename Encode>
PrivateKey::Bytes encode(Encode encodeTo) {
    unsigned char* out = nullptr;
    const int length = encodeTo(&out);
    if (length <= 0 || out == nullptr) return {};
    PrivateKey::Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

}  // namespace

std::optional<PrivateKey> PrivateKey::generateRsa(int bits) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    if (key == nullptr) return std::nullopt;
    return PrivateKey(own(key));
}

std::optional<PrivateKey> PrivateKey::fromPkcs8(std::span<const std::uint8_t> der) {
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    if (info == nullptr) return std::nullopt;
    const bool whole = p == der.data() + der.size();
    EVP_PKEY* key = whole ? EVP_PKCS82PKEY(info) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    if (key == nullptr) return std::nullopt;
    return PrivateKey(own(key));
}

PrivateKey::Kind PrivateKey::kind() const {
    return EVP_PKEY_get_base_id(raw(key_)) == EVP_PKEY_EC ? Kind::ec : Kind::rsa;
}

int PrivateKey::bits() const { return EVP_PKEY_get_bits(raw(key_)); }

PrivateKey::Bytes PrivateKey::pkcs8() const {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(raw(key_));
    if (info == nullptr) return {};
    Bytes bytes = encode([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(info, out); });
    PKCS8_PRIV_KEY_INFO_free(info);
    return bytes;
}

PrivateKey::Bytes PrivateKey::publicKeyExternal() const {
    // For RSA i2d_PublicKey gives PKCS #1 RSAPublicKey; for EC the encoded point.
    return encode([&](unsigned char** out) { return i2d_PublicKey(raw(key_), out); });
}

PrivateKey::Bytes PrivateKey::subjectPublicKeyInfo() const {
    return encode([&](unsigned char** out) { return i2d_PUBKEY(raw(key_), out); });
}

std::optional<PrivateKey::Bytes> PrivateKey::signSha384(std::span<const std::uint8_t> message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return std::nullopt;
    EVP_PKEY_CTX* keyContext = nullptr;
    std::optional<Bytes> signature;
    size_t length = 0;
    if (EVP_DigestSignInit(context, &keyContext, EVP_sha384(), nullptr, raw(key_)) == 1 &&
        (kind() != Kind::rsa || EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1) &&
        EVP_DigestSign(context, nullptr, &length, message.data(), message.size()) == 1) {
        Bytes bytes(length);
        if (EVP_DigestSign(context, bytes.data(), &length, message.data(), message.size()) == 1) {
            bytes.resize(length);
            signature = std::move(bytes);
        }
    }
    EVP_MD_CTX_free(context);
    return signature;
}

bool PrivateKey::operator==(const PrivateKey& other) const {
    return EVP_PKEY_eq(raw(key_), raw(other.key_)) == 1;
}

void* PrivateKey::nativeHandle() const { return key_.get(); }

PrivateKey PrivateKey::adoptNative(void* evpKey) { return PrivateKey(own(static_cast<EVP_PKEY*>(evpKey))); }

}  // namespace lumvane::platform
