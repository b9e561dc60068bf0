#include <gtest/gtest.h>

#include <fstream>

#include "TestKeys.h"
#include "base/Base64.h"
#include "certificates/CertificateChecker.h"
#include "certificates/CertificateRequest.h"
#include "certificates/CertificateTestValues.h"
#include "certificates/ServedCertificate.h"
#include "support/TempFolder.h"

namespace lumvane::certificates {
namespace {

using namespace std::chrono_literals;
using testing::testKey;

const core::WallTime kNow = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

Certificate authority(int key = 0) {
    return *CertificateRequest{"Authority", "Authority", kNow - 1h, kNow + Days(30), true, {}}.sign(
        testKey(key), testKey(key));
}

Certificate leaf(CertificateNames names, core::WallTime notAfter = kNow + Days(10), int issuer = 0) {
    return *CertificateRequest{"leaf.local", "Authority", kNow - 1h, notAfter, false, std::move(names)}.sign(
        testKey(1), testKey(issuer));
}

ServedCertificate served(const Certificate& leaf, std::vector<Certificate> rest, bool isOwn) {
    std::vector<Certificate> chain{leaf};
    chain.insert(chain.end(), rest.begin(), rest.end());
    return ServedCertificate::make(*Identity::make(leaf, testKey(1)), chain, isOwn);
}

TEST(ServedCertificateTest, FingerprintIsOfTheCertificateToTrust) {
    const Certificate ca = authority();
    const Certificate server = leaf({{"mac.local"}, {"127.0.0.1"}});
    const ServedCertificate mac = served(server, {ca}, false);
    const ServedCertificate own = served(server, {ca}, true);
    EXPECT_EQ(mac.certificateToTrust(), ca);
    EXPECT_EQ(own.certificateToTrust(), server);
    for (const ServedCertificate* s : {&mac, &own}) {
        EXPECT_EQ(s->fingerprint.size(), 43u);
        EXPECT_EQ(s->fingerprint.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(s->names, (CertificateNames{{"mac.local"}, {"127.0.0.1"}}));
    }
    EXPECT_NE(mac.fingerprint, own.fingerprint);
    // Re-signing under the same authority keeps the Mac fingerprint.
    EXPECT_EQ(served(leaf({{"other.local"}, {}}), {ca}, false).fingerprint, mac.fingerprint);
    // The same leaf with another chain is another served certificate.
    EXPECT_NE(served(server, {authority(2)}, false), mac);
    EXPECT_FALSE(Identity::make(server, testKey(0)));
}

TEST(ServedCertificateTest, OwnHostNameAndDisplayName) {
    const Certificate server = leaf({{"*.example.lan", "Host.Example.Lan"}, {}});
    EXPECT_EQ(served(server, {}, true).ownHostName(), "host.example.lan");
    EXPECT_EQ(served(server, {}, true).displayName(), "leaf.local");
    EXPECT_FALSE(served(server, {authority()}, false).ownHostName());
    EXPECT_FALSE(served(leaf({{"*.example.lan"}, {}}), {}, true).ownHostName());
}

TEST(ServedCertificateTest, ExpiryNoteWithinFourteenDays) {
    EXPECT_FALSE(certificateExpiryNote(std::nullopt, kNow));
    EXPECT_FALSE(certificateExpiryNote(kNow + Days(14), kNow));
    EXPECT_TRUE(certificateExpiryNote(kNow + Days(13) + 23h, kNow));
    EXPECT_TRUE(certificateExpiryNote(kNow - Days(1), kNow));
}

// The checker over a chain this test makes: authority -> leaf for "leaf.local".
TEST(CertificateCheckerTest, DecidesBySystemTrustOrThePin) {
    const Certificate ca = authority();
    const Certificate good = leaf({{"leaf.local"}, {"127.0.0.1"}});
    const Certificate expired = leaf({{"leaf.local"}, {}}, kNow - 1s);
    const std::string pin = certificateFingerprint(ca);
    testing::TempFolder folder;
    const std::string systemAnchors = folder.file("anchors.pem");  // an empty set of authorities
    std::ofstream(systemAnchors) << "";
    const ServerTrust full{{good, ca}, "leaf.local"};
    const ServerTrust leafOnly{{good}, "leaf.local"};
    const ServerTrust wrongHost{{good, ca}, "other.local"};
    const ServerTrust stale{{expired, ca}, "leaf.local"};
    using Refusal = CertificateChecker::Refusal;
    const struct {
        const char* what;
        std::optional<std::string> fingerprint;
        bool isLocal;
        const ServerTrust& trust;
        std::optional<Refusal> refusal;
    } cases[] = {
        {"pinned authority in the chain", pin, false, full, std::nullopt},
        {"pinned authority, address host", pin, false, ServerTrust{{good, ca}, "127.0.0.1"}, std::nullopt},
        {"local mode with the pin", pin, true, full, std::nullopt},
        {"nothing pinned", std::nullopt, false, full, Refusal::noFingerprint},
        {"local mode, nothing pinned", std::nullopt, true, full, Refusal::notTheAppsAuthority},
        {"authority not presented", pin, false, leafOnly, Refusal::doesNotMatch},
        {"authority not presented, local", pin, true, leafOnly, Refusal::notTheAppsAuthority},
        {"expired leaf", pin, false, stale, Refusal::doesNotMatch},
        {"another host", pin, false, wrongHost, Refusal::doesNotMatch},
        {"another pin", certificateFingerprint(good) + "x", false, full, Refusal::doesNotMatch},
    };
    for (const auto& c : cases) {
        CertificateChecker checker(c.fingerprint, c.isLocal, systemAnchors);
        EXPECT_EQ(checker.check(c.trust), c.refusal) << c.what;
    }

    // With the authority among the system's own, no pin is needed, except in local mode.
    const std::string trusted = folder.file("trusted.pem");
    {
        std::ofstream out(trusted);
        out << "-----BEGIN CERTIFICATE-----\n"
            << core::base64Encode(ca.der()) << "\n-----END CERTIFICATE-----\n";
    }
    EXPECT_EQ(CertificateChecker(std::nullopt, false, trusted).check(full), std::nullopt);
    EXPECT_EQ(CertificateChecker(std::nullopt, true, trusted).check(full), Refusal::notTheAppsAuthority);
}

TEST(CertificateCheckerTest, RemembersTheLastRefusal) {
    const Certificate ca = authority();
    const Certificate good = leaf({{"leaf.local"}, {}});
    testing::TempFolder folder;
    std::ofstream(folder.file("none.pem")) << "";
    CertificateChecker checker(certificateFingerprint(ca), false, folder.file("none.pem"));
    using Answer = CertificateChecker::Answer;
    using Disposition = CertificateChecker::Disposition;
    EXPECT_EQ(checker.challenge({false, std::nullopt}), (Answer{Disposition::performDefaultHandling, false}));
    EXPECT_FALSE(checker.lastRefusal());
    EXPECT_EQ(checker.challenge({true, ServerTrust{{good}, "leaf.local"}}),
              (Answer{Disposition::cancelChallenge, false}));
    EXPECT_EQ(checker.lastRefusal(), CertificateChecker::Refusal::doesNotMatch);
    EXPECT_EQ(checker.challenge({true, ServerTrust{{good, ca}, "leaf.local"}}),
              (Answer{Disposition::useCredential, true}));
    EXPECT_EQ(checker.lastRefusal(), CertificateChecker::Refusal::doesNotMatch);
}

}  // namespace
}  // namespace lumvane::certificates
