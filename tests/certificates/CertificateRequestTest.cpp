/*
 * Builds certificates from requests and compares them with exact DER bytes, with what the
 * project's own readers return and with what OpenSSL makes of them. Key 0 plays the authority and
 * signs, while key 1 is the server's subject key. The two requests share the authority's name and
 * a validity anchored at kNow, which lets the server certificate chain to the authority.
 * Certificates that a request would not produce are assembled field by field from DER, to test the
 * readers on unusual input.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Hex.h"
#include "TestKeys.h"
#include "certificates/CertificateRequest.h"
#include "certificates/CertificateTestValues.h"
#include "certificates/Keys.h"
#include "certificates/NameConstraints.h"

namespace lumvane::certificates {
namespace {

using testing::bytesOf;
using testing::hex;
using testing::join;
using testing::testKey;

// Subject and issuer are the same text, as a self-signed certificate needs. The names at the end
// go into the name constraints, not into names the authority answers to.
CertificateRequest authorityRequest() {
    return {"Lumvane authority (Mac)",
            "Lumvane authority (Mac)",
            kNow - std::chrono::seconds(60),
            kNow + std::chrono::hours(24 * 3650),
            true,
            {{"mac.local", "build.example.lan"}, {"127.0.0.1"}, "Mac"}};
}

// The second text must equal the authority's subject, or OpenSSL finds no issuer for this
// certificate.
CertificateRequest serverRequest() {
    return {"mac.local",
            "Lumvane authority (Mac)",
            kNow - std::chrono::seconds(60),
            kNow + std::chrono::hours(24 * 825),
            false,
            {{"mac.local", "localhost"}, {"192.168.1.20", "::1"}}};
}

// The pointer is borrowed: no test frees it, and it is used only while the certificate is alive.
X509* x509(const Certificate& certificate) {
    return static_cast<X509*>(certificate.nativeHandle());
}
EVP_PKEY* evp(const platform::PrivateKey& key) {
    return static_cast<EVP_PKEY*>(key.nativeHandle());
}

// A certificate whose extensions are given whole, for reading odd certificates back.
Certificate certificateWith(const std::vector<der::Bytes>& extensions, std::vector<der::Bytes> extra = {}) {
    // SHA-384 with RSA, with NULL parameters. X.509 wants the same identifier inside the signed
    // part and beside the signature, so one value serves both.
    const der::Bytes algorithm =
        der::sequence({der::objectIdentifier("1.2.840.113549.1.1.12"), {0x05, 0x00}});
    // Version 2 under tag A0 means X.509 v3, the version that allows extensions. Issuer and
    // subject are both "odd", and key 0 is also the signer, so the certificate is self-signed.
    std::vector<der::Bytes> fields{der::encode(0xA0, der::integer(2)),
                                   der::integer(7),
                                   algorithm,
                                   certificateName("odd"),
                                   der::sequence({der::time(kNow), der::time(kNow + std::chrono::hours(1))}),
                                   certificateName("odd"),
                                   *subjectPublicKeyInfo(testKey(0))};
    // Extra fields must come before the extensions, since the order of the fields is fixed in
    // X.509.
    fields.insert(fields.end(), extra.begin(), extra.end());
    fields.push_back(der::constructed(0xA3, {der::sequence(extensions)}));
    const der::Bytes tbs = der::sequence(fields);
    der::Bytes signature = *testKey(0).signSha384(tbs);
    // A BIT STRING starts with its count of unused bits, which is zero for a signature of whole
    // bytes.
    signature.insert(signature.begin(), 0x00);
    auto certificate = Certificate::fromDer(der::sequence({tbs, algorithm, der::encode(0x03, signature)}));
    EXPECT_TRUE(certificate);
    return *certificate;
}

TEST(CertificateRequestTest, ExtensionsHaveTheirExactBytes) {
    // Different fill bytes make a swap of the two identifiers show up in the comparisons.
    const der::Bytes ski(20, 0x11);
    const der::Bytes aki(20, 0x22);
    const auto authority = certificateExtensions(authorityRequest(), ski, aki);
    ASSERT_EQ(authority.size(), 5u);
    // Critical basic constraints with the CA flag set to TRUE.
    EXPECT_EQ(authority[0], hex("30 0F 06 03 55 1D 13 01 01 FF 04 05 30 03 01 01 FF"));
    // In 01 06 the first byte says one bit is unused; 06 sets bits 5 and 6, certificate and CRL
    // signing.
    EXPECT_EQ(authority[1], hex("30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 01 06"));
    EXPECT_EQ(authority[2],
              encodeExtension("2.5.29.30", true, NameConstraints::forNames(authorityRequest().names).der()));
    // The identifier is wrapped twice: 04 14 holds its 20 bytes, and 04 16 holds those 22 as the
    // extension's value.
    EXPECT_EQ(authority[3], join({hex("30 1D 06 03 55 1D 0E 04 16 04 14"), ski}));
    EXPECT_EQ(authority[4], join({hex("30 1F 06 03 55 1D 23 04 18 30 16 80 14"), aki}));

    const auto server = certificateExtensions(serverRequest(), ski, aki);
    ASSERT_EQ(server.size(), 6u);
    // The sequence is empty because DER leaves out a value equal to its default, here CA = FALSE.
    EXPECT_EQ(server[0], hex("30 0C 06 03 55 1D 13 01 01 FF 04 02 30 00"));
    // 05 A0 leaves five bits unused and sets bits 0 and 2, digital signature and key encipherment.
    EXPECT_EQ(server[1], hex("30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 05 A0"));
    // Extended key usage with TLS server authentication alone, and not marked critical.
    EXPECT_EQ(server[2], hex("30 13 06 03 55 1D 25 04 0C 30 0A 06 08 2B 06 01 05 05 07 03 01"));
    EXPECT_EQ(server[4], join({hex("30 1D 06 03 55 1D 0E 04 16 04 14"), ski}));
    EXPECT_EQ(server[5], join({hex("30 1F 06 03 55 1D 23 04 18 30 16 80 14"), aki}));
}

TEST(CertificateRequestTest, SubjectAltNamesPutDnsNamesFirstAndSkipNonAddresses) {
    // Tag 82 marks a DNS name and 87 an address. The length 0x22 is 34: two names of 2 + 9 bytes
    // and two addresses of 2 + 4.
    EXPECT_EQ(subjectAltNames({"mac.local", "localhost"}, {"192.168.1.20", "127.0.0.1"}),
              join({hex("30 22 82 09"), bytesOf("mac.local"), hex("82 09"), bytesOf("localhost"),
                    hex("87 04 C0 A8 01 14 87 04 7F 00 00 01")}));
    // An address with a zone suffix and a host name are both dropped without an error, which
    // leaves an empty sequence.
    EXPECT_EQ(subjectAltNames({}, {"fe80::1%en0", "mac.local"}), hex("30 00"));
    EXPECT_EQ(subjectAltNames({}, {"::1"}), hex("30 12 87 10 00000000000000000000000000000001"));
}

TEST(CertificateRequestTest, SerialNumbersArePositiveAndAtMostSixteenBytes) {
    // The top bit is cleared, FF to 7F. Otherwise DER would put a zero byte in front to keep the
    // number positive, making it 17 bytes; the 2 is tag and length.
    der::Bytes high(16, 0xFF);
    EXPECT_EQ(serialNumberFrom(high)[0], 0x7F);
    EXPECT_EQ(der::unsignedInteger(serialNumberFrom(high)).size(), 2u + 16);
    der::Bytes low(16, 0x42);
    // DER drops a leading zero when the next byte is below 0x80, so 15 bytes remain.
    low[0] = 0x00;
    EXPECT_EQ(der::unsignedInteger(serialNumberFrom(low)).size(), 2u + 15);
    const der::Bytes random = randomSerialNumber();
    EXPECT_EQ(random.size(), 16u);
    EXPECT_LT(random[0], 0x80);
}

TEST(CertificateRequestTest, AuthorityIsSelfSignedWithEqualKeyIdentifiersAndNames) {
    const auto authority = authorityRequest().sign(testKey(0), testKey(0));
    ASSERT_TRUE(authority);
    X509* cert = x509(*authority);
    EXPECT_EQ(X509_verify(cert, evp(testKey(0))), 1);
    // The field counts from zero, so 2 stands for version 3.
    EXPECT_EQ(X509_get_version(cert), 2);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
    EXPECT_EQ(X509_check_ca(cert), 1);
    EXPECT_EQ(OBJ_obj2nid(X509_get0_tbs_sigalg(cert)->algorithm), NID_sha384WithRSAEncryption);

    const auto ski = extensionValue("2.5.29.14", *authority);
    const auto aki = extensionValue("2.5.29.35", *authority);
    ASSERT_TRUE(ski && aki);
    // extensionValue returns what is inside the extension's outer OCTET STRING, so the value
    // starts at 04 14 and not at 04 16.
    EXPECT_EQ(*ski, join({hex("04 14"), *keyIdentifier(testKey(0))}));
    EXPECT_EQ(*aki, join({hex("30 16 80 14"), *keyIdentifier(testKey(0))}));
    // OpenSSL reads the same identifiers back.
    const ASN1_OCTET_STRING* opensslSki = X509_get0_subject_key_id(cert);
    ASSERT_NE(opensslSki, nullptr);
    EXPECT_EQ(der::Bytes(opensslSki->data, opensslSki->data + opensslSki->length),
              *keyIdentifier(testKey(0)));
    const auto constraints = extensionValue("2.5.29.30", *authority);
    ASSERT_TRUE(constraints);
    EXPECT_EQ(NameConstraints::parse(*constraints), NameConstraints::forNames(authorityRequest().names));
    // The subject name is O=Lumvane, CN=<name>, both as UTF8String.
    char line[256];
    X509_NAME_oneline(X509_get_subject_name(cert), line, sizeof line);
    EXPECT_STREQ(line, "/O=Lumvane/CN=Lumvane authority (Mac)");
}

TEST(CertificateRequestTest, ServerCertificateVerifiesUnderTheAuthority) {
    const auto authority = authorityRequest().sign(testKey(0), testKey(0));
    // The first key is the one being certified, the second the one that signs.
    const auto server = serverRequest().sign(testKey(1), testKey(0));
    ASSERT_TRUE(authority && server);
    EXPECT_EQ(X509_verify(x509(*server), evp(testKey(0))), 1);
    EXPECT_EQ(X509_check_issued(x509(*authority), x509(*server)), X509_V_OK);

    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference, so the authority's certificate object still owns its
    // handle.
    X509_STORE_add_cert(store, x509(*authority));
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, x509(*server), nullptr);
    // The validity periods are set around kNow; without this, OpenSSL would judge them by the real
    // clock.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context),
                               std::chrono::system_clock::to_time_t(kNow));
    X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(context), X509_PURPOSE_SSL_SERVER);
    // Beyond the signature, this covers dates, server purpose and the authority's name
    // constraints, which must therefore permit every name in the server certificate.
    EXPECT_EQ(X509_verify_cert(context), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);

    EXPECT_EQ(certificateNames(*server),
              (CertificateNames{{"mac.local", "localhost"}, {"192.168.1.20", "::1"}}));
    // The authority key identifier comes from the signing key, not from the server's own.
    EXPECT_EQ(extensionValue("2.5.29.35", *server), join({hex("30 16 80 14"), *keyIdentifier(testKey(0))}));
    EXPECT_FALSE(extensionValue("2.5.29.30", *server));
}

TEST(CertificateRequestTest, SigningTwiceDiffersOnlyInSerialAndSignature) {
    const auto first = serverRequest().sign(testKey(1), testKey(0));
    const auto second = serverRequest().sign(testKey(1), testKey(0));
    ASSERT_TRUE(first && second);
    // This RSA signature scheme is deterministic, so equal contents would give equal bytes. The
    // fresh random serial number is what changes the signature too.
    EXPECT_NE(first->der(), second->der());
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(x509(*first)), X509_get0_serialNumber(x509(*second))),
              0);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x509(*first)), X509_get_subject_name(x509(*second))), 0);
    EXPECT_EQ(certificateNames(*first), certificateNames(*second));
}

TEST(CertificateRequestTest, NoNamesGiveAnEmptySubjectAltName) {
    CertificateRequest request = serverRequest();
    request.names = {};
    const auto server = request.sign(testKey(1), testKey(0));
    ASSERT_TRUE(server);
    // The extension is still written when there are no names, as an empty sequence.
    EXPECT_EQ(extensionValue("2.5.29.17", *server), hex("30 00"));
    EXPECT_EQ(certificateNames(*server), CertificateNames{});
}

TEST(CertificateRequestTest, AnEcSubjectKeyIsNotUsable) {
    EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(ec, nullptr);
    // The wrapper takes over the key, so the test does not free it.
    const platform::PrivateKey ecKey = platform::PrivateKey::adoptNative(ec);
    // The signer is still the usual RSA key, so the refusal can only come from the subject key.
    const auto signed_ = serverRequest().sign(ecKey, testKey(0));
    ASSERT_FALSE(signed_);
    EXPECT_EQ(signed_.error(), CertificateError::of(CertificateError::Kind::keyNotUsable));
}

TEST(CertificateRequestTest, NamesReadOnlyDnsNamesAndWholeAddresses) {
    const der::Bytes names = der::sequence({
        der::encode(0x81, bytesOf("me@example.com")),                                              // email
        der::encode(0x86, bytesOf("https://example.com")),                                         // URI
        der::encode(0x82, bytesOf("host.example.lan")), der::encode(0x87, hex("01 02 03 04 05")),  // 5 bytes
        der::encode(0x87, hex("0A 00 00 01")), der::encode(0x82, hex("FF FE")),  // not UTF-8
    });
    // Entries that cannot be read are skipped one by one: the five-byte address and the invalid
    // UTF-8 go, while the valid entries around them stay in order.
    const Certificate odd = certificateWith({encodeExtension("2.5.29.17", false, names)});
    EXPECT_EQ(certificateNames(odd), (CertificateNames{{"host.example.lan"}, {"10.0.0.1"}}));
}

TEST(CertificateRequestTest, ExtensionValueOfAnAbsentExtensionIsNone) {
    const Certificate odd = certificateWith({encodeExtension("2.5.29.19", true, hex("30 00"))});
    EXPECT_EQ(extensionValue("2.5.29.19", odd), hex("30 00"));
    EXPECT_FALSE(extensionValue("2.5.29.17", odd));
    // A missing extension reads as no names, the same result as an empty one.
    EXPECT_EQ(certificateNames(odd), CertificateNames{});
}

// The length alone picks the family, 4 bytes for IPv4 and 16 for IPv6. Other lengths, zero
// included, give no text.
TEST(CertificateRequestTest, AddressTextOfFourOrSixteenBytes) {
    EXPECT_EQ(addressText(hex("C0 A8 01 14")), "192.168.1.20");
    EXPECT_EQ(addressText(hex("FE800000000000000000000000000001")), "fe80::1");
    EXPECT_FALSE(addressText(hex("01 02 03 04 05")));
    EXPECT_FALSE(addressText({}));
}

}  // namespace
}  // namespace lumvane::certificates
