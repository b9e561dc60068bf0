/*
 * Runs the certificate service against an in-memory keychain and a defaults file in a temporary
 * folder, and checks what it serves, logs, publishes and reports. The first tests cover the Mac
 * certificate: `load` prepares it, and `refresh`, which is given the time, decides whether to keep
 * it, sign again or retry after a failure. The later ones import a chain and key from PEM files
 * and check that this pair displaces the Mac certificate until it is removed. Restarts are played
 * by building a second service over the same keychain and defaults, so whatever it serves must
 * have come from those two stores.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "FakeCertificateKeychain.h"
#include "base/Base64.h"
#include "certificates/CertificateRequest.h"
#include "certificates/CertificateTestValues.h"
#include "certificates/Certificates.h"
#include "platform/defaults/Defaults.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace lumvane::certificates {
namespace {

using namespace std::chrono_literals;

// A service over a fake keychain and a defaults file in a temporary folder; the Mac certificate
// comes from the real preparation unless a test scripts `loadMac`.
class CertificatesTest : public ::testing::Test {
  protected:
    CertificatesTest() : defaults_(folder_.file("defaults.json")) {}

    // Takes the standard options and replaces two of them. The publish step records each call and
    // then still writes through `publishFingerprint`, so tests can check the number of calls as
    // well as the stored value. The lambda and the clock pointer refer to the fixture, so a
    // service built from these options must not outlive the test.
    Certificates::Options options() {
        Certificates::Options options = Certificates::standardOptions(keychain_, defaults_);
        options.publish = [this](const std::optional<std::string>& fingerprint) {
            published_.push_back(fingerprint);
            publishFingerprint(defaults_, fingerprint);
        };
        options.clock = &clock_;
        return options;
    }

    // Returns what `work` prints to standard output. GoogleTest allows one capture at a time, so
    // `work` must not start another, and calls to this helper cannot be nested.
    std::string logOf(const std::function<void()>& work) {
        ::testing::internal::CaptureStdout();
        work();
        return ::testing::internal::GetCapturedStdout();
    }

    // Must stay ahead of `defaults_`: members are built in declaration order, and the constructor
    // asks the folder for the path of the defaults file. Destruction runs the other way, so the
    // folder goes after the defaults.
    testing::TempFolder folder_;
    platform::Defaults defaults_;
    testing::FakeCertificateKeychain keychain_;
    testing::FakeClock clock_{kNow};
    // One entry per publish call. It shows a repeated publish of the same fingerprint, which the
    // defaults file alone could not.
    std::vector<std::optional<std::string>> published_;
};

TEST_F(CertificatesTest, FirstStartMakesAndPublishesTheMacCertificate) {
    Certificates service(options());
    const std::string log = logOf([&] { service.load(kNames, kNow); });
    EXPECT_NE(log.find("made the authority of the Mac certificate"), std::string::npos);
    EXPECT_NE(log.find("signed the Mac certificate for [\"mac.local\", \"localhost\", \"192.168.1.20\", "
                       "\"127.0.0.1\"]"),
              std::string::npos)
        << log;
    const auto served = service.served();
    ASSERT_TRUE(served);
    EXPECT_EQ(defaults_.string("servedFingerprint"), served->fingerprint);
    EXPECT_EQ(served->fingerprint.size(), 43u);
    // The chain runs from the server certificate at the front to the authority at the back; the
    // tests below rely on this order.
    EXPECT_EQ(service.macAuthority(), served->chain.back());
    EXPECT_FALSE(service.state().problem);
    // Host names match without regard to case, and addresses are matched by the same call.
    EXPECT_TRUE(service.hostNames().covers("MAC.local"));
    EXPECT_TRUE(service.hostNames().covers("192.168.1.20"));

    // A second start with the same keychain makes and logs nothing, and serves the same chain.
    Certificates second(options());
    const std::string again = logOf([&] { second.load(kNames, kNow + 1h); });
    EXPECT_EQ(again, "");
    // Compares the whole served value, so a chain that was signed again would fail here even if
    // its fingerprint were the same.
    EXPECT_EQ(second.served(), served);
}

TEST_F(CertificatesTest, RefreshResignsForNewNamesAndTellsTheOwner) {
    Certificates service(options());
    service.load(kNames, kNow);
    int changes = 0;
    // Set after `load`, so the count covers only what the refreshes do.
    service.setOnChange([&] { ++changes; });
    const auto before = service.served();

    service.refresh(kNames, kNow + 2s);
    EXPECT_EQ(changes, 0);

    CertificateNames renamed = kNames;
    renamed.dnsNames[0] = "mac-2.local";
    const std::string log = logOf([&] { service.refresh(renamed, kNow + 4s); });
    EXPECT_NE(log.find("the Mac's names changed or the certificate is about to expire: signing the Mac "
                       "certificate again"),
              std::string::npos);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(service.served());
    EXPECT_EQ(service.served()->names.dnsNames[0], "mac-2.local");
    EXPECT_EQ(service.served()->fingerprint, before->fingerprint);  // same authority
    // The one entry comes from `load`. Signing again under the same authority keeps the
    // fingerprint, so nothing is published a second time although the owner is told of the change.
    EXPECT_EQ(published_.size(), 1u);
}

TEST_F(CertificatesTest, AddressesTheAuthorityDoesNotPermitNeverTriggerSigning) {
    Certificates service(options());
    service.load(kNames, kNow);
    int changes = 0;
    service.setOnChange([&] { ++changes; });
    // The extra address lies in a public range, while those in `kNames` are private or loopback.
    // If it counted as a changed name, each later refresh would find the same difference and sign
    // again.
    CertificateNames withPublic = kNames;
    withPublic.addresses.push_back("203.0.113.7");
    EXPECT_EQ(logOf([&] { service.refresh(withPublic, kNow + 2s); }), "");
    EXPECT_EQ(changes, 0);
    // The gate still accepts the Mac's current names.
    EXPECT_TRUE(service.hostNames().covers("203.0.113.7"));
}

TEST_F(CertificatesTest, RefreshRenewsWithTwentyNineDaysLeftNotThirty) {
    Certificates service(options());
    service.load(kNames, kNow);
    int changes = 0;
    service.setOnChange([&] { ++changes; });
    // The front of the chain is the server certificate, so this is its own end and not the
    // authority's.
    const core::WallTime expiry = *service.served()->chain.front().notAfter();
    // Pins the boundary: exactly 30 days left still keeps the certificate, and 29 days left
    // replaces it. The no-change check comes first because a renewal would move the end.
    service.refresh(kNames, expiry - Days(30));
    EXPECT_EQ(changes, 0);
    service.refresh(kNames, expiry - Days(29));
    EXPECT_EQ(changes, 1);
    EXPECT_GT(*service.served()->chain.front().notAfter(), expiry);
}

TEST_F(CertificatesTest, RefreshRenewsAnAuthorityNearItsEndWithTheServerCertificate) {
    Certificates service(options());
    service.load(kNames, kNow);
    const core::WallTime authorityEnd = *service.served()->chain.back().notAfter();
    // A rename late in the authority's life signs a server certificate that outlives it.
    CertificateNames renamed = kNames;
    renamed.dnsNames[0] = "mac-2.local";
    service.refresh(renamed, authorityEnd - Days(100));
    // Guards the rest of the test. With the server certificate ending after the authority, only
    // the authority's end can cause the renewal below.
    ASSERT_GT(*service.served()->chain.front().notAfter(), authorityEnd);
    int changes = 0;
    service.setOnChange([&] { ++changes; });
    service.refresh(renamed, authorityEnd - Days(30));
    EXPECT_EQ(changes, 0);
    service.refresh(renamed, authorityEnd - Days(29));
    EXPECT_EQ(changes, 1);
    // The back of the chain has a later end, so the authority itself was replaced and not just the
    // server certificate beneath it.
    EXPECT_GT(*service.served()->chain.back().notAfter(), authorityEnd);
}

TEST_F(CertificatesTest, FailuresBackOffAndClearThePublishedFingerprint) {
    Certificates::Options scripted = options();
    std::atomic<int> attempts = 0;
    bool failing = true;
    // Copied before `loadMac` is replaced, so the wrapper can pass calls on to the real
    // preparation without calling itself.
    auto real = scripted.loadMac;
    // Counts each attempt and fails for as long as `failing` is set. Both variables are captured
    // by reference, so the test can switch the outcome while the service is running.
    scripted.loadMac = [&](const CertificateNames& names, const mac_certificate::KeyTags& tags,
                           core::WallTime now) -> core::Result<mac_certificate::Loaded, CertificateError> {
        ++attempts;
        if (failing)
            return core::Failure(CertificateError::keychain(-25308));
        return real(names, tags, now);
    };
    Certificates service(scripted);
    const std::string log = logOf([&] { service.load(kNames, kNow); });
    EXPECT_NE(log.find("could not prepare the Mac certificate: keychain(-25308)"), std::string::npos);
    EXPECT_FALSE(service.served());
    EXPECT_TRUE(service.state().problem);
    EXPECT_EQ(attempts, 1);

    // Pauses after failures 1..7: 0, 4, 8, 16, 32, 60, 60 seconds.
    core::WallTime now = kNow;
    // Each round follows one more failure. Attempts fall at 0, 4, 12, 28, 60, 120 and 180 seconds
    // after `kNow`, because every pause is counted from the latest failure and not from the first.
    for (const int pause : {0, 4, 8, 16, 32, 60, 60}) {
        const int before = attempts;
        if (pause > 0) {
            // One second before the pause ends a refresh must not reach the loader. The round with
            // no pause skips this check, as there is no earlier moment to try.
            logOf([&] { service.refresh(kNames, now + std::chrono::seconds(pause - 1)); });
            EXPECT_EQ(attempts, before) << "retried before " << pause << " s";
        }
        now += std::chrono::seconds(pause);
        logOf([&] { service.refresh(kNames, now); });
        EXPECT_EQ(attempts, before + 1) << "no retry after " << pause << " s";
    }
    // One failure from `load` and seven from the loop.
    EXPECT_EQ(service.state().failedLoads, 8);

    failing = false;
    int changes = 0;
    service.setOnChange([&] { ++changes; });
    logOf([&] { service.refresh(kNames, now + 60s); });
    EXPECT_TRUE(service.served());
    EXPECT_EQ(service.state().failedLoads, 0);
    EXPECT_FALSE(service.state().problem);
    // Going from nothing served to a certificate counts as one change; the failures before it are
    // not in this count, since the callback was set after them.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(defaults_.string("servedFingerprint"));

    // Failing again after serving reports the change and removes the fingerprint.
    failing = true;
    CertificateNames renamed = kNames;
    // The added name makes the refresh call the loader again. It does so one second after the
    // success, so the earlier failures no longer hold it back.
    renamed.dnsNames.push_back("new.local");
    logOf([&] { service.refresh(renamed, now + 61s); });
    // The previous certificate is dropped when the new preparation fails, and the published
    // fingerprint goes with it.
    EXPECT_FALSE(service.served());
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(defaults_.object("servedFingerprint"));
}

// A wildcard stands for exactly one non-empty label: `mac.example.lan` matches, while the bare
// domain and `a.b.example.lan` do not. The label must also look like a host name, so a semicolon,
// space, apostrophe or underscore in it is refused.
TEST_F(CertificatesTest, HostCoverageWithWildcards) {
    const HostNames hosts{{"*.example.lan", "mac.local"}};
    const struct {
        const char* host;
        bool covered;
    } cases[] = {
        {"Mac.Example.Lan", true},  {"mac.local", true},       {"example.lan", false},
        {"a.b.example.lan", false}, {".example.lan", false},   {"x;y.example.lan", false},
        {"a b.example.lan", false}, {"a'.example.lan", false}, {"a_b.example.lan", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hosts.covers(c.host), c.covered) << c.host;
}

TEST_F(CertificatesTest, TwoRefreshesRunOneAfterTheOther) {
    std::atomic<bool> firstInside = false;
    std::atomic<bool> release = false;
    std::atomic<int> waits = 0;
    Certificates::Options scripted = options();
    auto real = scripted.loadMac;
    scripted.loadMac = [&](const CertificateNames& names, const mac_certificate::KeyTags& tags,
                           core::WallTime now) {
        firstInside = true;
        // Holds the first refresh inside the loader until the second reports that it is waiting.
        // `release` is set nowhere else, so if the second call did not wait, the test would hang
        // instead of passing.
        while (!release)
            std::this_thread::yield();
        return real(names, tags, now);
    };
    scripted.waitsForChange = [&] {
        ++waits;
        release = true;
    };
    Certificates service(scripted);
    ::testing::internal::CaptureStdout();
    std::thread first([&] { service.refresh(kNames, kNow); });
    // Without this loop the main thread could enter the loader first, and the two calls would swap
    // roles.
    while (!firstInside)
        std::this_thread::yield();
    service.refresh(kNames, kNow + 1s);  // waits, then finds the certificate in place
    // The thread uses the service and the local flags by reference, so it must end before they do.
    // Joining here also keeps all its output within the capture.
    first.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(service.served());
}

// Own certificates: a chain of an intermediate and a leaf, and the leaf's key, as PEM files.
class OwnCertificateTest : public CertificatesTest {
  protected:
    // Wraps DER bytes as a PEM block with base64 lines of at most 64 characters; a body of 150
    // characters becomes lines of 64, 64 and 22.
    static std::string pem(const std::string& label, const der::Bytes& der) {
        const std::string body = core::base64Encode(der);
        std::string text = "-----BEGIN " + label + "-----\n";
        for (std::size_t i = 0; i < body.size(); i += 64)
            text += body.substr(i, 64) + "\n";
        return text + "-----END " + label + "-----\n";
    }

    // The stream is a temporary, so the file is closed before the path is returned and can be read
    // at once. Writing to a used name replaces the file.
    std::string write(const std::string& name, const std::string& contents) {
        std::ofstream(folder_.file(name), std::ios::binary) << contents;
        return folder_.file(name);
    }

    // Signs with test key 20 and names `Intermediate` as issuer. Both must agree with
    // `intermediate()`, or the two certificates would not form a chain.
    Certificate leafFor(const platform::PrivateKey& key, CertificateNames names) {
        CertificateRequest request{"host.example.lan", "Intermediate", kNow,
                                   kNow + Days(300),   false,          std::move(names)};
        return *request.sign(key, testing::testKey(20));
    }

    // Subject and issuer are the same, and key 20 signs its own certificate.
    Certificate intermediate() {
        CertificateRequest request{"Intermediate", "Intermediate", kNow, kNow + Days(300), true, {}};
        return *request.sign(testing::testKey(20), testing::testKey(20));
    }

    // PKCS #1 RSAPrivateKey of a test key.
    static der::Bytes rsaPkcs1(const platform::PrivateKey& key) {
        // PKCS #8 wraps the key in a sequence of version, algorithm and an octet string. For an
        // RSA key the content of that third member, index 2, is the PKCS #1 structure.
        const auto outer = der::readOne(key.pkcs8());
        const auto members = der::readAll(outer->content);
        return (*members)[2].content;
    }

    // Writes the chain file and the key file and returns their paths in that order. The
    // intermediate is put before the leaf on purpose, so an import has to find the leaf itself.
    // Calls with the same `prefix` overwrite each other's files.
    std::vector<std::string> ownFiles(const platform::PrivateKey& key, CertificateNames names,
                                      const std::string& prefix = "") {
        const Certificate leaf = leafFor(key, std::move(names));
        return {write(prefix + "chain.pem",
                      pem("CERTIFICATE", intermediate().der()) + pem("CERTIFICATE", leaf.der())),
                write(prefix + "key.pem", pem("RSA PRIVATE KEY", rsaPkcs1(key)))};
    }
};

TEST_F(OwnCertificateTest, ImportServesTheChainLeafFirstInEitherFileOrder) {
    const CertificateNames names{{"*.example.lan", "Host.Example.Lan"}, {"10.1.2.3"}};
    // The second round keeps the keychain and defaults of the first, so its `load` starts with an
    // own certificate already stored.
    for (bool reversed : {false, true}) {
        Certificates service(options());
        service.load(kNames, kNow);
        int changes = 0;
        service.setOnChange([&] { ++changes; });
        auto files = ownFiles(testing::testKey(21), names);
        if (reversed)
            std::swap(files[0], files[1]);
        std::string log;
        ::testing::internal::CaptureStdout();
        const auto imported = service.importOwn(files);
        log = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(imported) << describe(imported.error());
        EXPECT_NE(log.find("serving the own certificate host.example.lan"), std::string::npos) << log;
        const auto served = service.served();
        ASSERT_TRUE(served && served->isOwn);
        EXPECT_EQ(served->chain.size(), 2u);
        EXPECT_EQ(served->chain.front().publicKeyExternal(), testing::testKey(21).publicKeyExternal());
        EXPECT_EQ(served->chain.back().subjectSummary(), "Intermediate");
        EXPECT_EQ(served->chain.front().subjectSummary(), "host.example.lan");
        EXPECT_EQ(served->fingerprint, certificateFingerprint(served->chain.front()));
        // The first name is a wildcard and is passed over; the second, `Host.Example.Lan`, comes
        // back in lower case.
        EXPECT_EQ(served->ownHostName(), "host.example.lan");
        EXPECT_FALSE(service.macAuthority());
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(service.hostNames().covers("anything.example.lan"));

        // Refreshes never replace it; the next start serves it again without an import.
        service.refresh({{"other.local"}, {}}, kNow + Days(400));
        // The refresh used another name and a time 100 days after the leaf's end, which is 300
        // days from `kNow`.
        EXPECT_EQ(service.served(), served);
        Certificates restarted(options());
        logOf([&] { restarted.load(kNames, kNow); });
        EXPECT_EQ(restarted.served(), served);
    }
}

TEST_F(OwnCertificateTest, ImportFailuresAreNamedAndChangeNothing) {
    Certificates service(options());
    service.load(kNames, kNow);
    ASSERT_TRUE(service.importOwn(ownFiles(testing::testKey(21), {{"host.example.lan"}, {}})));
    const auto working = service.served();
    const std::string chain = folder_.file("chain.pem");
    const std::string otherKey =
        write("other-key.pem", pem("RSA PRIVATE KEY", rsaPkcs1(testing::testKey(22))));
    // The prefixes keep these files apart from `chain.pem` and `key.pem` of the working pair.
    const auto onlyWildcards = ownFiles(testing::testKey(23), {{"*.example.lan"}, {}}, "wild-");
    const auto noNames = ownFiles(testing::testKey(24), {}, "none-");
    struct Case {
        const char* what;
        std::vector<std::string> files;
        CertificateError::Kind kind;
    };
    // Each case breaks one condition. The key mismatch pairs a chain for key 23 with key 22, while
    // the two cases about names use matching keys, so only the names can be at fault.
    const Case cases[] = {
        {"only a certificate", {noNames[0]}, CertificateError::Kind::filesMissing},
        {"a key of another certificate",
         {onlyWildcards[0], otherKey},
         CertificateError::Kind::keyDoesNotMatch},
        {"only wildcard names", onlyWildcards, CertificateError::Kind::onlyWildcardNames},
        {"no names", noNames, CertificateError::Kind::noNames},
    };
    for (const Case& c : cases) {
        const auto result = service.importOwn(c.files);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what;
    }
    const auto unreadable = service.importOwn({folder_.file("missing.pem"), chain});
    ASSERT_FALSE(unreadable);
    // The error carries the file name without its folder.
    EXPECT_EQ(unreadable.error(), CertificateError::fileUnreadable("missing.pem"));

    // A keychain that refuses the new key leaves the working pair in place, now and at the next start.
    keychain_.failingStores = 1;
    const auto refused = service.importOwn(ownFiles(testing::testKey(25), {{"new.example.lan"}, {}}, "new-"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CertificateError::keychain(-25293));
    EXPECT_EQ(service.served(), working);
    Certificates restarted(options());
    logOf([&] { restarted.load(kNames, kNow); });
    // The refused store deletes the key under its tag before failing. A new service reads only the
    // keychain and the defaults, so this shows that a usable key and its chain are still there,
    // and not just the copy in memory.
    EXPECT_EQ(restarted.served(), working);
}

// An address makes up for the lack of a plain host name, which wildcards alone do not. It is not
// offered as the host name, so `ownHostName` stays empty.
TEST_F(OwnCertificateTest, WildcardsWithAnAddressAreAccepted) {
    Certificates service(options());
    EXPECT_TRUE(service.importOwn(ownFiles(testing::testKey(21), {{"*.example.lan"}, {"10.0.0.5"}})));
    EXPECT_FALSE(service.served()->ownHostName());
}

TEST_F(OwnCertificateTest, RemovalServesTheMacCertificateAgain) {
    Certificates service(options());
    service.load(kNames, kNow);
    const auto mac = service.served();
    ASSERT_TRUE(service.importOwn(ownFiles(testing::testKey(21), {{"host.example.lan"}, {}})));
    int changes = 0;
    service.setOnChange([&] { ++changes; });
    logOf([&] { service.removeOwn(); });
    EXPECT_EQ(changes, 1);
    // The same Mac certificate returns, equal in every compared part, so the import did not cost
    // it its place in the keychain.
    EXPECT_EQ(service.served(), mac);
    EXPECT_FALSE(defaults_.object("ownCertificateChain"));
    EXPECT_EQ(keychain_.keys.count("com.kestaron.Lumvane.own-key"), 0u);
    Certificates restarted(options());
    logOf([&] { restarted.load(kNames, kNow); });
    EXPECT_EQ(restarted.served(), mac);
}

TEST_F(OwnCertificateTest, AStoredChainWithAnUnreadableEntryIsNotServed) {
    Certificates service(options());
    ASSERT_TRUE(service.importOwn(ownFiles(testing::testKey(21), {{"host.example.lan"}, {}})));
    auto stored = std::get<platform::DefaultsValue::List>(defaults_.object("ownCertificateChain")->value);
    ASSERT_EQ(stored.size(), 2u);
    // An empty sequence is well-formed DER but holds no certificate. The other entry stays
    // readable, so the test shows that one bad entry rejects the whole chain instead of shortening
    // it.
    stored[1] = platform::DefaultsValue{der::Bytes{0x30, 0x00}};
    defaults_.set("ownCertificateChain", platform::DefaultsValue{stored});
    EXPECT_FALSE(service.loadOwn());
}

}  // namespace
}  // namespace lumvane::certificates
