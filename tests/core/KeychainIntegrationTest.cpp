// Runs twice: inside the private session bus of scripts/session-bus, where the Secret Service
// holds everything, and with an unreachable bus, where the file keychain must take over.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/Base64.h"
#include "core/Digest.h"
#include "core/SecureStore.h"
#include "core/SystemKeychain.h"
#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/Service.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"

#ifdef LUMVANE_WITHOUT_BUS
#define KEYCHAIN_SUITE KeychainWithoutBus
#else
#define KEYCHAIN_SUITE KeychainOnSessionBus
#endif

namespace lumvane::core {
namespace {

constexpr bool kWithoutBus =
#ifdef LUMVANE_WITHOUT_BUS
    true;
#else
    false;
#endif

class KEYCHAIN_SUITE : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kWithoutBus) {
            const auto probe = secretService_->find(platform::KeychainQuery::password("probe", "probe"));
            LUMVANE_REQUIRE_SERVICE(probe.status != platform::kKeychainMissingEntitlement,
                                    "a Secret Service on the session bus (run under scripts/session-bus)");
        }
    }

    // A tag no other test process uses, since they share the keyring.
    static std::string uniqueTag() { return "com.kestaron.Lumvane.test-" + base64UrlEncode(*randomBytes(9)); }
    size_t filesInKeychainFolder() const {
        if (!std::filesystem::exists(files_->folder()))
            return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(files_->folder()), {}));
    }
    std::vector<std::string> lines() {
        std::scoped_lock lock(mutex_);
        return lines_;
    }

    testing::TempFolder temp_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    DataProtectionKeychain record_{[this](std::string_view line) {
        std::scoped_lock lock(mutex_);
        lines_.emplace_back(line);
    }};
    std::shared_ptr<platform::SecretServiceKeychain> secretService_ =
        std::make_shared<platform::SecretServiceKeychain>();
    std::shared_ptr<platform::FileKeychain> files_ =
        std::make_shared<platform::FileKeychain>(temp_.file("keychain"));
    SystemKeychain keychain_{
        {secretService_, files_}, record_, [] { return platform::PrivateKey::generateRsa(1024); }};
};

TEST_F(KEYCHAIN_SUITE, KeysAndCertificatesLiveInTheKeychainThatCanBeUsed) {
    const auto tag = uniqueTag();
    const auto key = *platform::PrivateKey::generateRsa(1024);
    ASSERT_TRUE(keychain_.storeKey(key, tag).ok());
    ASSERT_TRUE(keychain_.storeKey(key, tag).ok());
    auto found = keychain_.privateKey(tag);
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_TRUE(**found == key);

    const auto der = testing::selfSignedCertificate(key);
    const auto identifier = randomBytes(20).value();
    platform::KeychainItem certificate;
    certificate.itemClass = platform::KeychainItemClass::certificate;
    certificate.subjectKeyID = identifier;
    certificate.label = "Lumvane";
    certificate.value = der;
    ASSERT_TRUE(keychain_.add(certificate).ok());
    ASSERT_TRUE(keychain_.add(certificate).ok());
    EXPECT_EQ(keychain_.certificate(identifier).value(), der);

    if (kWithoutBus) {
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"the data protection keychain needs a keychain entitlement; "
                                           "data and keys go to the file-based keychain"});
        EXPECT_EQ(filesInKeychainFolder(), 2u);
    } else {
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(filesInKeychainFolder(), 0u);
    }

    keychain_.deleteKey(tag);
    keychain_.remove(platform::KeychainQuery::certificateWithValue(der));
    EXPECT_FALSE(keychain_.privateKey(tag)->has_value());
    EXPECT_FALSE(keychain_.certificate(identifier)->has_value());
    EXPECT_EQ(filesInKeychainFolder(), 0u);
}

TEST_F(KEYCHAIN_SUITE, PasswordsAreUpdatedInPlace) {
    const auto account = uniqueTag();
    auto& keychain = kWithoutBus ? static_cast<platform::Keychain&>(*files_) : *secretService_;
    platform::KeychainItem item;
    item.service = "com.kestaron.Lumvane.test";
    item.account = account;
    item.label = "Lumvane";
    item.value = {'{', '}'};
    ASSERT_EQ(keychain.add(item), platform::kKeychainSuccess);
    const auto query = platform::KeychainQuery::password(item.service, account);
    ASSERT_EQ(keychain.update(query, {'[', ']'}), platform::kKeychainSuccess);
    const auto found = keychain.find(query);
    ASSERT_EQ(found.status, platform::kKeychainSuccess);
    EXPECT_EQ(found.item->value, (std::vector<std::uint8_t>{'[', ']'}));
    EXPECT_EQ(found.item->label, "Lumvane");
    EXPECT_EQ(keychain.remove(query), platform::kKeychainSuccess);
    EXPECT_EQ(keychain.find(query).status, platform::kKeychainItemNotFound);
}

TEST_F(KEYCHAIN_SUITE, StoredDocumentSurvivesANewStore) {
    SecureStore::Options options;
    options.service = uniqueTag();
    const platform::Keychains keychains{secretService_, files_};
    const AccessesCodec anyAccesses{.check = [](std::string_view) { return std::optional<std::string>(); }};
    {
        SecureStore first(keychains, record_, anyAccesses, options);
        EXPECT_TRUE(first.isFirstLaunch());
        first.scheduleWrite(R"({"isSharing":true})");
        ASSERT_TRUE(first.flush(std::chrono::seconds(5)));
    }
    SecureStore second(keychains, record_, anyAccesses, options);
    EXPECT_FALSE(second.isFirstLaunch());
    EXPECT_FALSE(second.loadProblem());
    EXPECT_EQ(second.initial().accessesJson, R"({"isSharing":true})");
    EXPECT_EQ(filesInKeychainFolder(), kWithoutBus ? 1u : 0u);
    platform::Keychains{secretService_, files_}
        .pick(!kWithoutBus)
        .remove(SecureStore::itemQuery(options.service, "data"));
}

}  // namespace
}  // namespace lumvane::core
