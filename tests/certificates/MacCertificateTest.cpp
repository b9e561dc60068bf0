/*
 * Runs the preparation of a served certificate against a fake keychain and checks what it makes,
 * reuses and replaces. Many tests follow one pattern: load() is called with names and a time, then
 * again with one thing changed, and the flags, chain and fingerprint of the results are checked.
 * The fake keychain carries keys and certificates from one call to the next, so the order of calls
 * within a test matters. Time is passed in, which lets a test jump years ahead without waiting.
 */
#include <gtest/gtest.h>

#include "FakeCertificateKeychain.h"
#include "certificates/CertificateRequest.h"
#include "certificates/CertificateTestValues.h"
#include "certificates/ChainVerification.h"
#include "certificates/MacCertificate.h"
#include "certificates/NameConstraints.h"

namespace lumvane::certificates {
namespace {

using namespace std::chrono_literals;

class MacCertificateTest : public ::testing::Test {
  protected:
    // Passes the fixture's own keychain, so several calls in one test act like successive starts
    // on one machine. GoogleTest builds a new fixture for each test, which therefore begins with
    // an empty keychain.
    core::Result<mac_certificate::Loaded, CertificateError> load(const CertificateNames& names,
                                                                 core::WallTime now) {
        return mac_certificate::load(names, mac_certificate::standardKeyTags(), now, keychain_);
    }
    testing::FakeCertificateKeychain keychain_;
};

TEST_F(MacCertificateTest, AnEmptyKeychainGetsBothKeysAndCertificates) {
    const auto loaded = load(kNames, kNow);
    ASSERT_TRUE(loaded) << describe(loaded.error());
    EXPECT_TRUE(loaded->isNewAuthority);
    EXPECT_TRUE(loaded->isNewCertificate);
    EXPECT_EQ(keychain_.keysMade, 2);
    EXPECT_EQ(keychain_.stored.size(), 2u);
    const ServedCertificate& served = loaded->served;
    ASSERT_EQ(served.chain.size(), 2u);
    EXPECT_FALSE(served.isOwn);
    EXPECT_EQ(served.chain.front().subjectSummary(), "mac.local");
    EXPECT_EQ(served.chain.back().subjectSummary(), "Lumvane authority (Mac)");
    // The Mac name is left out of the expected value: it goes into the authority's name, not into
    // the served names.
    EXPECT_EQ(served.names, (CertificateNames{kNames.dnsNames, kNames.addresses}));
    // The fingerprint is that of the authority, the last in the chain, so it stays the same when
    // only the server certificate is signed again.
    EXPECT_EQ(served.fingerprint, certificateFingerprint(served.chain.back()));
    // Both lifetimes count from one minute before now: 315,360,000 s / 86,400 = 3650 days for the
    // authority, and 71,280,000 s / 86,400 = 825 days for the server certificate.
    EXPECT_EQ(served.chain.back().notAfter(), kNow - 60s + std::chrono::seconds(315'360'000));
    EXPECT_EQ(served.chain.front().notAfter(), kNow - 60s + std::chrono::seconds(71'280'000));
}

TEST_F(MacCertificateTest, ASecondCallReusesEverything) {
    const auto first = load(kNames, kNow);
    const auto second = load(kNames, kNow + 1h);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(second->isNewAuthority);
    EXPECT_FALSE(second->isNewCertificate);
    EXPECT_EQ(second->served, first->served);
    EXPECT_EQ(keychain_.keysMade, 2);
}

TEST_F(MacCertificateTest, ChangedNamesResignOnlyTheServerCertificate) {
    const auto first = load(kNames, kNow);
    CertificateNames more = kNames;
    // "other.local" lies under the built-in "local", so the existing authority already permits it
    // and only the server certificate has to change.
    more.dnsNames.push_back("other.local");
    const auto grown = load(more, kNow);
    ASSERT_TRUE(first && grown);
    EXPECT_FALSE(grown->isNewAuthority);
    EXPECT_TRUE(grown->isNewCertificate);
    EXPECT_EQ(grown->served.fingerprint, first->served.fingerprint);
    EXPECT_EQ(grown->served.names.dnsNames, more.dnsNames);

    // Losing a name, or gaining one the authority does not permit, keeps the certificate.
    const auto fewer = load({{"mac.local"}, {"127.0.0.1"}, "Mac"}, kNow);
    CertificateNames publicAddress = more;
    publicAddress.addresses.push_back("203.0.113.7");
    const auto outside = load(publicAddress, kNow);
    ASSERT_TRUE(fewer && outside);
    EXPECT_FALSE(fewer->isNewCertificate);
    EXPECT_FALSE(outside->isNewCertificate);
    EXPECT_EQ(outside->served.names.addresses, kNames.addresses);
}

// The Mac's host name changes: the reused authority keeps its name, and the new server
// certificate names that authority as its issuer, so the chain holds and stays reused.
TEST_F(MacCertificateTest, AHostRenameSignsOneCertificateThatChainsToTheReusedAuthority) {
    const auto before = load({{"old.local", "localhost"}, {"127.0.0.1"}, "old.local"}, kNow);
    const CertificateNames renamed{{"new.local", "localhost"}, {"127.0.0.1"}, "new.local"};
    const auto after = load(renamed, kNow + 1h);
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(after->isNewAuthority);
    EXPECT_TRUE(after->isNewCertificate);
    const Certificate& authority = after->served.chain.back();
    EXPECT_EQ(authority.subjectSummary(), "Lumvane authority (old.local)");
    EXPECT_EQ(after->served.chain.front().issuerName(), authority.subjectName());
    ChainVerification verification;
    verification.anchors = {authority};
    verification.at = kNow + 1h;
    EXPECT_TRUE(verifyChain({after->served.chain.front()}, verification));

    const auto next = load(renamed, kNow + 2h);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->isNewCertificate);
    EXPECT_EQ(next->served, after->served);
}

TEST_F(MacCertificateTest, ServerCertificateIsRenewedWithLessThanThirtyDaysLeft) {
    ASSERT_TRUE(load(kNames, kNow));
    const core::WallTime expiry = kNow - 60s + std::chrono::seconds(71'280'000);
    // Exactly 30 days left is still enough; renewal begins below that, as the 29-day call shows.
    // The authority has years left at both times and is kept.
    const auto thirty = load(kNames, expiry - Days(30));
    ASSERT_TRUE(thirty);
    EXPECT_FALSE(thirty->isNewCertificate);
    const auto twentyNine = load(kNames, expiry - Days(29));
    ASSERT_TRUE(twentyNine);
    EXPECT_TRUE(twentyNine->isNewCertificate);
    EXPECT_FALSE(twentyNine->isNewAuthority);
}

TEST_F(MacCertificateTest, AnAgingAuthorityIsMadeAgainWithItsKey) {
    const auto first = load(kNames, kNow);
    ASSERT_TRUE(first);
    // 29 days before the end of the authority's 3650 days. The new authority is made from the same
    // key, so no third key appears, but its fingerprint changes and the server certificate is
    // signed again.
    const core::WallTime late = kNow - 60s + std::chrono::seconds(315'360'000) - Days(29);
    const auto again = load(kNames, late);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isNewAuthority);
    EXPECT_TRUE(again->isNewCertificate);
    EXPECT_NE(again->served.fingerprint, first->served.fingerprint);
    EXPECT_EQ(keychain_.keysMade, 2);
    EXPECT_EQ(keychain_.stored.size(), 2u);
}

TEST_F(MacCertificateTest, AMissingAuthorityKeyMakesANewAuthority) {
    const auto first = load(kNames, kNow);
    // Without its private key the stored authority can sign nothing more, so a new one is needed.
    // The three stored certificates are the old authority, the new one and a single server
    // certificate.
    keychain_.deleteKey(mac_certificate::standardKeyTags().authority);
    const auto again = load(kNames, kNow);
    ASSERT_TRUE(first && again);
    EXPECT_TRUE(again->isNewAuthority);
    EXPECT_TRUE(again->isNewCertificate);
    EXPECT_EQ(keychain_.stored.size(), 3u);  // the old authority stays behind, unused
}

TEST_F(MacCertificateTest, AnAuthorityWithoutReadableConstraintsIsReplaced) {
    // The key is stored under the authority's own tag and the certificate still has 3000 days to
    // run, so it is the unreadable constraint, a non-ASCII DNS name, that makes the authority
    // unusable.
    const platform::PrivateKey key = *keychain_.createKey(mac_certificate::standardKeyTags().authority);
    CertificateRequest request{
        "Lumvane authority (Mac)", "Lumvane authority (Mac)", kNow, kNow + Days(3000), true,
        {{"café.lan"}, {}}};
    const auto unusable = request.sign(key, key);
    ASSERT_TRUE(unusable);
    ASSERT_TRUE(keychain_.add(*unusable));
    EXPECT_FALSE(mac_certificate::isAuthorityUsable(*unusable, kNow));
    const auto loaded = load(kNames, kNow);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isNewAuthority);
    EXPECT_NE(loaded->served.chain.back(), *unusable);
}

TEST_F(MacCertificateTest, NoNamesGiveLocalhost) {
    const auto nothing = load({}, kNow);
    ASSERT_TRUE(nothing);
    // With no names at all, "localhost" stands in as the subject only; the served names stay
    // empty.
    EXPECT_EQ(nothing->served.chain.front().subjectSummary(), "localhost");
    EXPECT_EQ(nothing->served.chain.back().subjectSummary(), "Lumvane authority");
    EXPECT_EQ(nothing->served.names, CertificateNames{});
}

TEST_F(MacCertificateTest, NamesOutsideTheBuiltInsAreWrittenIntoANewAuthority) {
    const auto loaded = load({{"build.example.lan"}, {"203.0.113.7"}, std::nullopt}, kNow);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->served.chain.front().subjectSummary(), "build.example.lan");
    EXPECT_EQ(loaded->served.names, (CertificateNames{{"build.example.lan"}, {"203.0.113.7"}}));
}

TEST_F(MacCertificateTest, KeychainFailuresEndThePreparation) {
    keychain_.failWith = CertificateError::keychain(-25308);
    const auto loaded = load(kNames, kNow);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), CertificateError::keychain(-25308));
}

TEST(MacCertificateNamesTest, AuthorityNames) {
    EXPECT_EQ(mac_certificate::authorityName(std::nullopt), "Lumvane authority");
    EXPECT_EQ(mac_certificate::authorityName("Ana's Mac"), "Lumvane authority (Ana's Mac)");
}

}  // namespace
}  // namespace lumvane::certificates
