#include <gtest/gtest.h>

#include "Hex.h"
#include "TestKeys.h"
#include "base/Base64.h"
#include "certificates/CertificateRequest.h"
#include "certificates/Keys.h"
#include "certificates/Pem.h"

namespace lumvane::certificates {
namespace {

using testing::bytesOf;
using testing::testKey;

std::string block(const std::string& label, const der::Bytes& bytes, const std::string& indent = "",
                  const std::string& newline = "\n") {
    const std::string body = core::base64Encode(bytes);
    std::string text = "-----BEGIN " + label + "-----" + newline;
    for (std::size_t i = 0; i < body.size(); i += 64)
        text += indent + body.substr(i, 64) + newline;
    return text + "-----END " + label + "-----" + newline;
}

Certificate makeCertificate(const std::string& name, int key) {
    const core::WallTime now{std::chrono::seconds(1'800'000'000)};
    CertificateRequest request{name, name, now, now + std::chrono::hours(1), false, {{name}, {}}};
    return *request.sign(testKey(key), testKey(key));
}

TEST(PemTest, ReadsBlocksOfOneLabelInFileOrder) {
    const der::Bytes one = bytesOf("first block");
    const der::Bytes two = bytesOf("second");
    const std::string file = "leading text\n" + block("PRIVATE KEY", bytesOf("key")) +
                             block("CERTIFICATE", one) + block("PRIVATE KEY", bytesOf("key 2")) +
                             block("CERTIFICATE", two);
    EXPECT_EQ(pem::blocks("CERTIFICATE", bytesOf(file)), (std::vector<der::Bytes>{one, two}));
    EXPECT_EQ(pem::blocks("PRIVATE KEY", bytesOf(file)),
              (std::vector<der::Bytes>{bytesOf("key"), bytesOf("key 2")}));
}

TEST(PemTest, ToleratesLineEndsIndentsAndMarkerTails) {
    const der::Bytes body(100, 0x5A);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"CRLF", block("CERTIFICATE", body, "", "\r\n")},
        {"CR", block("CERTIFICATE", body, "", "\r")},
        {"line separator", block("CERTIFICATE", body, "", "\u2028")},
        {"spaces", block("CERTIFICATE", body, "    ")},
        {"tabs and no-break spaces", block("CERTIFICATE", body, "\t\u00A0")},
        {"blank lines", block("CERTIFICATE", body, "", "\n\n")},
        {"text after the end marker", "-----BEGIN CERTIFICATE-----\n" + core::base64Encode(body) +
                                          "\n-----END CERTIFICATE----- trailing\n"},
        {"double begin", "-----BEGIN CERTIFICATE-----\nZm9v\n-----BEGIN CERTIFICATE-----\n" +
                             core::base64Encode(body) + "\n-----END CERTIFICATE-----\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pem::blocks("CERTIFICATE", bytesOf(c.file)), std::vector<der::Bytes>{body}) << c.what;
    }
}

TEST(PemTest, SkipsWhatIsNotABlockOfTheLabel) {
    const der::Bytes body = bytesOf("body");
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"another label", block("CERTIFICATE REQUEST", body)},
        {"not base64", "-----BEGIN CERTIFICATE-----\nnot*base64\n-----END CERTIFICATE-----\n"},
        {"base64 without padding", "-----BEGIN CERTIFICATE-----\nYm9keQ\n-----END CERTIFICATE-----\n"},
        {"never ended", "-----BEGIN CERTIFICATE-----\nYm9keQ==\n"},
        {"indented begin marker", " -----BEGIN CERTIFICATE-----\nYm9keQ==\n-----END CERTIFICATE-----\n"},
        {"not UTF-8", "\xFF" + block("CERTIFICATE", body)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(pem::blocks("CERTIFICATE", bytesOf(c.file)).empty()) << c.what;
    // A bad block does not hide the next one.
    const std::string both = std::string(cases[1].file) + block("CERTIFICATE", body);
    EXPECT_EQ(pem::blocks("CERTIFICATE", bytesOf(both)), std::vector<der::Bytes>{body});
}

TEST(PemTest, LabelOfTheFirstBeginLine) {
    EXPECT_EQ(pem::label(bytesOf("x\n" + block("EC PRIVATE KEY", bytesOf("k")) + block("CERTIFICATE", {}))),
              "EC PRIVATE KEY");
    EXPECT_EQ(pem::label(bytesOf("-----BEGIN RSA PRIVATE KEY\n")), "RSA PRIVATE KEY");
    EXPECT_FALSE(pem::label(makeCertificate("a.lan", 0).der()));
    EXPECT_FALSE(pem::label(bytesOf("no marker here")));
}

TEST(PemTest, ReadsCertificatesFromDerOrPem) {
    const Certificate leaf = makeCertificate("leaf.lan", 0);
    const Certificate other = makeCertificate("other.lan", 1);
    EXPECT_EQ(pem::readCertificates(leaf.der()), std::vector<Certificate>{leaf});
    const std::string file = block("CERTIFICATE", leaf.der()) + block("RSA PRIVATE KEY", testKey(0).pkcs8()) +
                             block("CERTIFICATE", bytesOf("not a certificate")) +
                             block("CERTIFICATE", other.der());
    EXPECT_EQ(pem::readCertificates(bytesOf(file)), (std::vector<Certificate>{leaf, other}));
    EXPECT_TRUE(pem::readCertificates(bytesOf("\xFF\xFE garbage")).empty());
    der::Bytes trailing = leaf.der();
    trailing.push_back(0);
    EXPECT_TRUE(pem::readCertificates(trailing).empty());
}

TEST(KeysTest, KeyIdentifierIsTheSameForThePrivateAndThePublicKey) {
    const Certificate certificate = makeCertificate("a.lan", 0);
    const auto fromPrivate = keyIdentifier(testKey(0));
    ASSERT_TRUE(fromPrivate);
    EXPECT_EQ(fromPrivate->size(), 20u);
    EXPECT_EQ(keyIdentifier(certificate.publicKeyExternal()), fromPrivate);
    EXPECT_NE(keyIdentifier(testKey(1)), fromPrivate);
    EXPECT_FALSE(keyIdentifier(der::Bytes{}));
}

TEST(KeysTest, SubjectPublicKeyInfoMatchesTheSystemEncoding) {
    const auto info = subjectPublicKeyInfo(testKey(0));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, testKey(0).subjectPublicKeyInfo());
    EXPECT_EQ(der::Bytes(info->begin() + 4, info->begin() + 19),
              testing::hex("30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00"));
}

}  // namespace
}  // namespace lumvane::certificates
