/*
 * Checks that an RSA key survives PKCS #8 export and import, that OpenSSL accepts its signatures
 * and that altered key bytes are refused. A last test holds the digest, Base64, random-byte and
 * comparison helpers to known results.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/Base64.h"
#include "base/Digest.h"
#include "platform/crypto/PrivateKey.h"

namespace lumvane::platform {
namespace {

TEST(PrivateKey, Pkcs8RoundTripKeepsTheKeyAndSignaturesVerify) {
    // 2048 bits keeps the test quick; the system makes 4096-bit keys.
    auto key = PrivateKey::generateRsa(2048);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->kind(), PrivateKey::Kind::rsa);
    EXPECT_EQ(key->bits(), 2048);
    auto again = PrivateKey::fromPkcs8(key->pkcs8());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *key);

    const std::string message = "to be signed";
    auto signature = key->signSha384(core::asBytes(message));
    ASSERT_TRUE(signature.has_value());
    // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
    EXPECT_EQ(signature->size(), 256u);
    const auto spki = key->subjectPublicKeyInfo();
    // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a copy and not
    // the vector's own.
    const unsigned char* p = spki.data();
    EVP_PKEY* publicKey = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
    ASSERT_NE(publicKey, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Verification uses OpenSSL and the exported public half, so a mistake shared by signing and
    // exporting code cannot hide itself.
    ASSERT_EQ(EVP_DigestVerifyInit(context, nullptr, EVP_sha384(), nullptr, publicKey), 1);
    EXPECT_EQ(EVP_DigestVerify(context, signature->data(), signature->size(),
                               reinterpret_cast<const unsigned char*>(message.data()), message.size()),
              1);
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    // The external representation is PKCS #1 RSAPublicKey: a SEQUENCE.
    EXPECT_EQ(key->publicKeyExternal().at(0), 0x30);
}

TEST(PrivateKey, UnreadableOrTrailingBytesAreRefused) {
    EXPECT_FALSE(PrivateKey::fromPkcs8(std::vector<std::uint8_t>{0x30, 0x03, 0x02, 0x01, 0x00}).has_value());
    auto key = PrivateKey::generateRsa(1024);
    ASSERT_TRUE(key.has_value());
    auto der = key->pkcs8();
    // The key itself is still complete, so this passes only if the import insists on using up the
    // whole input.
    der.push_back(0);
    EXPECT_FALSE(PrivateKey::fromPkcs8(der).has_value());
}

TEST(Digest, KnownValuesAndConstantTimeCompare) {
    const auto empty = core::sha256(std::string_view());
    EXPECT_EQ(core::base64UrlEncode(empty), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
    EXPECT_EQ(core::base64Encode(core::sha1(
                  std::string_view("dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11"))),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const auto random = core::randomBytes(32);
    ASSERT_TRUE(random.has_value());
    // Without padding, 256 bits at 6 bits a character need 43 characters.
    EXPECT_EQ(core::base64UrlEncode(*random).size(), 43u);
    EXPECT_TRUE(core::constantTimeEqual(empty, empty));
    auto other = empty;
    // One bit in the last byte differs, so a comparison that stopped early would miss it.
    other[31] ^= 1;
    EXPECT_FALSE(core::constantTimeEqual(empty, other));
    // The 31 bytes match as far as they go; the length alone must make the result false.
    EXPECT_FALSE(core::constantTimeEqual(empty, std::span(empty).first(31)));
}

}  // namespace
}  // namespace lumvane::platform
