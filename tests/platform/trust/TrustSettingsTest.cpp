/*
 * Grants server-authority trust to fresh certificates and reads it back, in the user's own NSS
 * database and in that of a Firefox profile. Each test runs in a temporary home, so it starts with
 * no database and the first trust call has to make one. Tests that build or change a database from
 * outside do so with the certutil tool and check for it first.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/crypto/PrivateKey.h"
#include "platform/trust/TrustSettings.h"
#include "support/Service.h"
#include "support/TemporaryHome.h"
#include "support/TestCertificate.h"

namespace lumvane::platform {
namespace {

// A self-signed certificate of a new key, so this layer is tested on its own.
std::vector<std::uint8_t> authorityDer() {
    // Each call makes a new key, so two calls give two different authorities. Keep the result in a
    // variable to ask about the same one again.
    return testing::selfSignedCertificate(*PrivateKey::generateRsa(2048));
}

class TrustSettingsTest : public ::testing::Test {
  protected:
    int certutil(const std::string& arguments) {
        const std::string command =
            "certutil -d sql:" + userTrustFolder() + " " + arguments + " >/dev/null 2>&1";
        // The result is the shell's status, 0 only if certutil ran and succeeded; its output is
        // discarded.
        return std::system(command.c_str());
    }

    testing::TemporaryHome home_;
};

TEST_F(TrustSettingsTest, TrustIsReadBackFromTheUserDatabase) {
    const auto authority = authorityDer();
    EXPECT_FALSE(isTrustedForServers(authority));  // no database yet
    EXPECT_EQ(trustForServers(authority, "Lumvane test"), 0);
    EXPECT_TRUE(std::filesystem::exists(home_.path() + "/.pki/nssdb/cert9.db"));
    EXPECT_TRUE(isTrustedForServers(authority));
    EXPECT_FALSE(isTrustedForServers(authorityDer()));  // same issuer and serial number, another key
    // Trusting again keeps it trusted.
    EXPECT_EQ(trustForServers(authority, "Lumvane test"), 0);
    EXPECT_TRUE(isTrustedForServers(authority));
}

TEST_F(TrustSettingsTest, FirefoxProfilesWithADatabaseAreFoundAndTrustedWithoutMakingOne) {
    LUMVANE_REQUIRE_SERVICE(std::system("command -v certutil >/dev/null 2>&1") == 0,
                            "certutil (libnss3-tools)");
    const auto firefox = home_.path() + "/.mozilla/firefox";
    std::filesystem::create_directories(firefox + "/b.default-release");
    std::filesystem::create_directories(firefox + "/a.empty");
    std::ofstream(firefox + "/profiles.ini") << "[General]\n";
    // The profile's database as Firefox makes it.
    ASSERT_EQ(std::system(("certutil -N --empty-password -d sql:" + firefox + "/b.default-release").c_str()),
              0);
    // The ini file lists neither folder and only one holds a database, so the database is what
    // makes a folder count.
    EXPECT_EQ(firefoxTrustFolders(), std::vector<std::string>{firefox + "/b.default-release"});

    const auto authority = authorityDer();
    EXPECT_EQ(trustForServersIn(firefox + "/b.default-release", authority, "Lumvane test", false), 0);
    EXPECT_TRUE(isTrustedForServersIn(firefox + "/b.default-release", authority));
    // With false as the last argument a missing database is an error and is not created.
    EXPECT_NE(trustForServersIn(firefox + "/a.empty", authority, "Lumvane test", false), 0);
    EXPECT_FALSE(std::filesystem::exists(firefox + "/a.empty/cert9.db"));
    EXPECT_FALSE(isTrustedForServers(authority));  // the user's database is another one
}

TEST_F(TrustSettingsTest, CertificatesWithoutServerAuthorityTrustAreNotTrusted) {
    LUMVANE_REQUIRE_SERVICE(std::system("command -v certutil >/dev/null 2>&1") == 0,
                            "certutil (libnss3-tools)");
    const auto authority = authorityDer();
    // This puts the certificate into the database under the nickname that certutil -M changes
    // below.
    ASSERT_EQ(trustForServers(authority, "Distrusted"), 0);
    // The three flag fields stand for servers, mail and code signing, so ",C,C" trusts the
    // authority for everything except servers.
    const struct {
        const char* flags;
        bool trusted;
    } cases[] = {{"p,,", false}, {",,", false}, {",C,C", false}, {"CT,,", true}, {"C,,", true}};
    for (const auto& c : cases) {
        ASSERT_EQ(certutil(std::string("-M -n Distrusted -t ") + c.flags), 0) << c.flags;
        EXPECT_EQ(isTrustedForServers(authority), c.trusted) << c.flags;
    }
}

}  // namespace
}  // namespace lumvane::platform
