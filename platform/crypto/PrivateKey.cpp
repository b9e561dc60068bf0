/*
 * Keeps an OpenSSL key under a shared owner, loads it from DER or from its parts, exports it,
 * signs with it and compares it. The loaders build an EVP_PKEY, refuse it when input is left over
 * or its parts disagree, and pass their one reference to own(), whose deleter frees the key with
 * the last copy of the value. The exports hand an i2d call to encode(), which turns OpenSSL's
 * buffer into bytes. OpenSSL failures come back as none or as empty bytes.
 */
#include "platform/crypto/PrivateKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "base/Handles.h"

namespace lumvane::platform {
namespace {

// Borrows the key: the reference count stays as it is, so the result must not be freed and must
// not outlive `key`.
EVP_PKEY* raw(const std::shared_ptr<void>& key) {
    return static_cast<EVP_PKEY*>(key.get());
}

// Takes over the caller's reference. The type is erased to void, so the deleter has to cast back
// before it frees.
std::shared_ptr<void> own(EVP_PKEY* key) {
    return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

// Runs an i2d call with a null output pointer, which makes OpenSSL allocate the buffer and return
// its length. The buffer is copied and freed here; a length of zero or less gives empty bytes.
template <typename Encode>
core::Bytes encode(Encode encodeTo) {
    unsigned char* out = nullptr;
    const int length = encodeTo(&out);
    if (length <= 0 || out == nullptr)
        return {};
    core::Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

}  // namespace

std::optional<PrivateKey> PrivateKey::generateRsa(int bits) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    if (key == nullptr)
        return std::nullopt;
    return PrivateKey(own(key));
}

// Decodes the PKCS #8 wrapper first and the key inside it second, so either step can refuse the
// input.
std::optional<PrivateKey> PrivateKey::fromPkcs8(std::span<const std::uint8_t> der) {
    const unsigned char* p = der.data();
    const core::Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!info)
        return std::nullopt;
    // d2i moves p past what it parsed. A structure of 100 bytes in a span of 101 leaves p one
    // short of the end, and the input is refused.
    const bool whole = p == der.data() + der.size();
    EVP_PKEY* key = whole ? EVP_PKCS82PKEY(info.get()) : nullptr;
    if (key == nullptr)
        return std::nullopt;
    return PrivateKey(own(key));
}

namespace {

// Shared by the PKCS #1 and the any-format loader: EVP_PKEY_NONE lets OpenSSL detect the format,
// another type fixes the algorithm. The DER must fill the whole span.
std::optional<PrivateKey> wholeDer(int type, std::span<const std::uint8_t> der) {
    const unsigned char* p = der.data();
    EVP_PKEY* key = type == EVP_PKEY_NONE ? d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()))
                                          : d2i_PrivateKey(type, nullptr, &p, static_cast<long>(der.size()));
    if (key == nullptr || p != der.data() + der.size()) {
        // The key is set here when it parsed but bytes were left over; when parsing failed it is
        // null, which EVP_PKEY_free accepts.
        EVP_PKEY_free(key);
        // OpenSSL's error queue belongs to the thread, so entries left by a refused key could be
        // taken for a later call's failure.
        ERR_clear_error();
        return std::nullopt;
    }
    return PrivateKey::adoptNative(key);
}

// Maps the curve's NIST name to OpenSSL's group name, null for other curves. `curve` must not be
// null, since a string is built from it.
const char* groupName(const char* curve) {
    const std::string name = curve;
    if (name == "P-256")
        return "prime256v1";
    if (name == "P-384")
        return "secp384r1";
    if (name == "P-521")
        return "secp521r1";
    return nullptr;
}

}  // namespace

std::optional<PrivateKey> PrivateKey::fromRsaPkcs1(std::span<const std::uint8_t> der) {
    return wholeDer(EVP_PKEY_RSA, der);
}

std::optional<PrivateKey> PrivateKey::fromAnyDer(std::span<const std::uint8_t> der) {
    return wholeDer(EVP_PKEY_NONE, der);
}

std::optional<PrivateKey> PrivateKey::fromEcParts(const char* curve, std::span<const std::uint8_t> point,
                                                  std::span<const std::uint8_t> scalar) {
    const char* group = groupName(curve);
    if (group == nullptr)
        return std::nullopt;
    // BN_clear_free wipes the scalar's memory before releasing it.
    const core::Owned<BIGNUM, BN_clear_free> secret(
        BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    const core::Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    core::Owned<OSSL_PARAM, OSSL_PARAM_free> parameters;
    if (secret && builder &&
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                         point.size()) == 1 &&
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) == 1) {
        // The builder may only refer to the pushed point and scalar until this call copies them,
        // so both must still be alive here.
        parameters.reset(OSSL_PARAM_BLD_to_param(builder.get()));
    }
    EVP_PKEY* key = nullptr;
    const core::Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (parameters && context && EVP_PKEY_fromdata_init(context.get()) == 1) {
        // The result needs no check of its own: after a failure key stays null, the pairwise check
        // is skipped and the function returns none.
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, parameters.get());
    }
    // The public point must be the private scalar's, as a key made by the system would be.
    const core::Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> check(
        key != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr);
    const bool paired = check && EVP_PKEY_pairwise_check(check.get()) == 1;
    ERR_clear_error();
    if (!paired) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return adoptNative(key);
}

PrivateKey::Kind PrivateKey::kind() const {
    return EVP_PKEY_get_base_id(raw(key_)) == EVP_PKEY_EC ? Kind::ec : Kind::rsa;
}

// The size of the modulus for RSA and of the curve for EC, so a P-521 key gives 521.
int PrivateKey::bits() const {
    return EVP_PKEY_get_bits(raw(key_));
}

core::Bytes PrivateKey::pkcs8() const {
    const core::Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(raw(key_)));
    if (!info)
        return {};
    return encode([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(info.get(), out); });
}

core::Bytes PrivateKey::publicKeyExternal() const {
    // For RSA i2d_PublicKey gives PKCS #1 RSAPublicKey; for EC the encoded point.
    return encode([&](unsigned char** out) { return i2d_PublicKey(raw(key_), out); });
}

core::Bytes PrivateKey::subjectPublicKeyInfo() const {
    return encode([&](unsigned char** out) { return i2d_PUBKEY(raw(key_), out); });
}

std::optional<core::Bytes> PrivateKey::signSha384(std::span<const std::uint8_t> message) const {
    const core::Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    if (!context)
        return std::nullopt;
    // Signs in two passes: the first, without a buffer, asks for the largest possible size, the
    // second writes the signature.
    EVP_PKEY_CTX* keyContext = nullptr;  // the context's own
    size_t length = 0;
    if (EVP_DigestSignInit(context.get(), &keyContext, EVP_sha384(), nullptr, raw(key_)) != 1 ||
        (kind() == Kind::rsa && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        return std::nullopt;
    }
    core::Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1)
        return std::nullopt;
    // An EC signature is DER of varying length and can be shorter than the size announced, so the
    // unused tail is cut off.
    signature.resize(length);
    return signature;
}

bool PrivateKey::operator==(const PrivateKey& other) const {
    // EVP_PKEY_eq also returns negative values, for example for keys of different types, so only 1
    // counts as equal.
    return EVP_PKEY_eq(raw(key_), raw(other.key_)) == 1;
}

void* PrivateKey::nativeHandle() const {
    return key_.get();
}

// The caller gives its reference away and must not free the key afterwards.
PrivateKey PrivateKey::adoptNative(void* evpKey) {
    return PrivateKey(own(static_cast<EVP_PKEY*>(evpKey)));
}

}  // namespace lumvane::platform
