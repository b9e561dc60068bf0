#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "Hex.h"
#include "base/Base64.h"
#include "certificates/OwnCertificate.h"

namespace lumvane::certificates {
namespace {

using own_certificate::readPrivateKey;
using testing::bytesOf;

platform::PrivateKey ecKey(const char* curve) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
    return platform::PrivateKey::adoptNative(key);
}

// SEC1 ECPrivateKey DER as OpenSSL writes it.
der::Bytes sec1(const platform::PrivateKey& key) {
    unsigned char* out = nullptr;
    const int length = i2d_PrivateKey(static_cast<EVP_PKEY*>(key.nativeHandle()), &out);
    der::Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

std::string pem(const std::string& label, const der::Bytes& der) {
    return "-----BEGIN " + label + "-----\n" + core::base64Encode(der) + "\n-----END " + label + "-----\n";
}

// The SEC1 key with its scalar replaced.
der::Bytes withScalar(const der::Bytes& key, const der::Bytes& scalar) {
    auto members = *der::readAll(der::readOne(key)->content);
    std::vector<der::Bytes> parts;
    for (std::size_t i = 0; i < members.size(); ++i) {
        parts.push_back(der::encode(members[i].tag, i == 1 ? scalar : members[i].content));
    }
    return der::sequence(parts);
}

TEST(OwnKeyTest, ReadsKeysOfEveryKind) {
    const platform::PrivateKey p256 = ecKey("P-256");
    const platform::PrivateKey p521 = ecKey("P-521");
    const platform::PrivateKey rsa = *platform::PrivateKey::generateRsa(2048);
    const der::Bytes rsaPkcs8 = rsa.pkcs8();
    const der::Bytes rsaPkcs1 = (*der::readAll(der::readOne(rsaPkcs8)->content))[2].content;
    const struct {
        const char* what;
        std::string file;
        const platform::PrivateKey& key;
    } cases[] = {
        {"RSA PRIVATE KEY", pem("RSA PRIVATE KEY", rsaPkcs1), rsa},
        {"PKCS #8 RSA", pem("PRIVATE KEY", rsa.pkcs8()), rsa},
        {"PKCS #8 DER", std::string(rsaPkcs8.begin(), rsaPkcs8.end()), rsa},
        {"EC PRIVATE KEY", pem("EC PRIVATE KEY", sec1(p256)), p256},
        {"PKCS #8 EC on P-521", pem("PRIVATE KEY", p521.pkcs8()), p521},
    };
    for (const auto& c : cases) {
        const auto read = readPrivateKey(bytesOf(c.file));
        ASSERT_TRUE(read) << c.what;
        EXPECT_TRUE(read->key == c.key) << c.what;
    }
}

TEST(OwnKeyTest, EcScalarsAreNormalised) {
    const platform::PrivateKey key = ecKey("P-256");
    const der::Bytes original = sec1(key);
    const der::Bytes scalar = (*der::readAll(der::readOne(original)->content))[1].content;
    der::Bytes padded = scalar;
    padded.insert(padded.begin(), 0x00);
    const auto read = readPrivateKey(bytesOf(pem("EC PRIVATE KEY", withScalar(original, padded))));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->key == key);
    EXPECT_EQ((*der::readAll(der::readOne(read->bytes)->content))[1].content, scalar);

    der::Bytes tooLong = padded;
    tooLong.insert(tooLong.begin(), 0x01);
    const auto refused = readPrivateKey(bytesOf(pem("EC PRIVATE KEY", withScalar(original, tooLong))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CertificateError::of(CertificateError::Kind::notAKey));

    // A scalar that is not the public point's does not make a key.
    der::Bytes other = scalar;
    other.back() ^= 0x01;
    EXPECT_FALSE(readPrivateKey(bytesOf(pem("EC PRIVATE KEY", withScalar(original, other)))));
}

TEST(OwnKeyTest, RefusesWhatIsNotAKeyOfAKnownKind) {
    const platform::PrivateKey secp256k1 = ecKey("secp256k1");
    const std::string cases[] = {
        pem("PRIVATE KEY", secp256k1.pkcs8()),  // a curve outside the table
        pem("EC PRIVATE KEY", bytesOf("junk")),
        pem("RSA PRIVATE KEY", bytesOf("junk")),
        "not a key at all",
    };
    for (const std::string& file : cases) {
        const auto read = readPrivateKey(bytesOf(file));
        ASSERT_FALSE(read) << file;
        EXPECT_EQ(read.error(), CertificateError::of(CertificateError::Kind::notAKey));
    }
}

}  // namespace
}  // namespace lumvane::certificates
