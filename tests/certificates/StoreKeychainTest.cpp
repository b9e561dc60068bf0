#include <gtest/gtest.h>

#include "TestKeys.h"
#include "certificates/CertificateTestValues.h"
#include "certificates/MacCertificate.h"
#include "certificates/StoreKeychain.h"
#include "core/SystemKeychain.h"
#include "platform/keychain/MemoryKeychain.h"

namespace lumvane::certificates {
namespace {

// The Mac certificate kept by the system keychain layer over two in-memory keychains.
class StoreKeychainTest : public ::testing::Test {
  protected:
    StoreKeychainTest()
        : record_([](std::string_view) {}),
          system_(platform::Keychains{std::make_shared<platform::MemoryKeychain>(),
                                      std::make_shared<platform::MemoryKeychain>()},
                  record_, [this] { return std::optional(testing::testKey(200 + made_++)); }),
          keychain_(system_) {}

    int made_ = 0;
    core::DataProtectionKeychain record_;
    core::SystemKeychain system_;
    StoreKeychain keychain_;
};

TEST_F(StoreKeychainTest, MacCertificateIsFoundAgainInTheKeychain) {
    const CertificateNames names{{"mac.local"}, {"127.0.0.1"}, "Mac"};
    const auto first = mac_certificate::load(names, mac_certificate::standardKeyTags(), kNow, keychain_);
    ASSERT_TRUE(first) << describe(first.error());
    const auto second = mac_certificate::load(names, mac_certificate::standardKeyTags(), kNow, keychain_);
    ASSERT_TRUE(second) << describe(second.error());
    EXPECT_FALSE(second->isNewAuthority);
    EXPECT_FALSE(second->isNewCertificate);
    EXPECT_EQ(second->served, first->served);
    EXPECT_EQ(made_, 2);

    // A stale certificate is removed and replaced.
    keychain_.remove(first->served.chain.front());
    const auto third = mac_certificate::load(names, mac_certificate::standardKeyTags(), kNow, keychain_);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isNewCertificate);
    EXPECT_FALSE(third->isNewAuthority);
}

TEST_F(StoreKeychainTest, KeychainFailuresKeepTheirCase) {
    EXPECT_EQ(certificateError(core::KeychainError::keychain(-25293)), CertificateError::keychain(-25293));
    EXPECT_EQ(certificateError(core::KeychainError::notAKey()),
              CertificateError::of(CertificateError::Kind::notAKey));
    EXPECT_EQ(certificateError(core::KeychainError::signingFailed("no key")),
              CertificateError::signingFailed("no key"));
}

}  // namespace
}  // namespace lumvane::certificates
