/*
 * Checks a key and certificate store that works over two keychains, a protected one and a
 * file-based one, and turns to the second when the first reports a missing entitlement. Both are
 * fakes whose status fields make calls fail, while their memory can be filled or inspected
 * directly, past the object under test. The missing entitlement is remembered in a record that
 * also sends a line to the fixture. The tests tell apart three outcomes that callers depend on: a
 * value, nothing found, and an error.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/SystemKeychain.h"
#include "support/FailingKeychain.h"
#include "support/TestCertificate.h"

namespace lumvane::core {
namespace {

using platform::KeychainItem;
using platform::KeychainItemClass;
using platform::KeychainQuery;
using testing::FailingKeychain;

constexpr std::string_view kTag = "com.kestaron.Lumvane.own-key";
constexpr std::string_view kFileKeychainLine =
    "the data protection keychain needs a keychain entitlement; data and keys go to the file-based keychain";

// Small keys keep the tests quick; the system makes 4096-bit ones.
platform::PrivateKey smallKey() {
    return *platform::PrivateKey::generateRsa(1024);
}

class SystemKeychainTest : public ::testing::Test {
  protected:
    // Returns a copy made under the lock, since the record's callback may append from another
    // thread.
    std::vector<std::string> lines() {
        std::scoped_lock lock(linesMutex_);
        return lines_;
    }
    // Goes through the stored items themselves instead of a find call, so a failure status set on
    // the fake cannot distort the count.
    size_t keysWithTag(platform::MemoryKeychain& keychain) {
        size_t count = 0;
        for (const auto& item : keychain.items()) {
            if (KeychainQuery::keyWithTag({kTag.begin(), kTag.end()}).matches(item))
                ++count;
        }
        return count;
    }

    // The mutex and the lines are declared before record_ because its callback uses them; they are
    // built earlier and destroyed later.
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    DataProtectionKeychain record_{[this](std::string_view line) {
        std::scoped_lock lock(linesMutex_);
        lines_.emplace_back(line);
    }};
    std::shared_ptr<FailingKeychain> protectedKeychain_ = std::make_shared<FailingKeychain>();
    std::shared_ptr<FailingKeychain> files_ = std::make_shared<FailingKeychain>();
    // The order of the pair matters: the protected keychain comes first and the file-based one is
    // the fallback. The lambda supplies small keys in place of the system's slow ones.
    SystemKeychain keychain_{{protectedKeychain_, files_}, record_, [] { return std::optional(smallKey()); }};
};

TEST_F(SystemKeychainTest, MissingEntitlementIsNotedOnceAndLaterCallsSkipTheProtectedKeychain) {
    protectedKeychain_->failEverything(platform::kKeychainMissingEntitlement);
    std::vector<std::thread> threads;
    // Eight first calls may meet the failure at the same moment, yet exactly one line may come
    // out, so the record has to test and set its mark as one step. Each call still succeeds, with
    // no key found.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { EXPECT_TRUE(keychain_.privateKey(kTag).ok()); });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(lines(), std::vector<std::string>{std::string(kFileKeychainLine)});
    EXPECT_TRUE(record_.isEntitlementMissing());

    // The count is taken only now because the racing calls may have reached the protected keychain
    // a varying number of times. From here on, storing, reading and deleting must add none.
    const int callsBefore = protectedKeychain_->calls;
    ASSERT_TRUE(keychain_.storeKey(smallKey(), kTag).ok());
    ASSERT_TRUE(keychain_.privateKey(kTag)->has_value());
    keychain_.deleteKey(kTag);
    EXPECT_EQ(protectedKeychain_->calls, callsBefore);
    record_.markEntitlementMissing();
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(SystemKeychainTest, FindAnswersTheItemOfOneKeychainDespiteAnErrorInTheOther) {
    const auto key = smallKey();
    ASSERT_EQ(files_->memory().add(*SystemKeychain::keyItem(key, kTag)), platform::kKeychainSuccess);
    // Makes the protected keychain fail on lookup while the key sits in the other one; an error
    // must not hide an item that was found.
    protectedKeychain_->findStatus = platform::kKeychainIoFailure;
    auto found = keychain_.privateKey(kTag);
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(found->has_value());
    EXPECT_TRUE(**found == key);

    // Without the item anywhere, the error is what the caller hears.
    keychain_.deleteKey(kTag);
    auto missing = keychain_.privateKey(kTag);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), KeychainError::keychain(platform::kKeychainIoFailure));
}

// Unlike an I/O failure, a missing entitlement is no error for a lookup: the file keychain's empty
// answer stands as the result.
TEST_F(SystemKeychainTest, NothingFoundIsNoneEvenWhenTheProtectedKeychainCannotBeUsed) {
    protectedKeychain_->failEverything(platform::kKeychainMissingEntitlement);
    auto found = keychain_.privateKey(kTag);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
}

TEST_F(SystemKeychainTest, AddingAnItemThatIsAlreadyStoredSucceedsAndKeepsIt) {
    const auto der = testing::selfSignedCertificate(smallKey());
    KeychainItem item;
    item.itemClass = KeychainItemClass::certificate;
    item.subjectKeyID = {1, 2, 3};
    item.value = der;
    ASSERT_TRUE(keychain_.add(item).ok());
    // Only the label differs, so the second add meets a duplicate. It reports success, and the
    // label that is still empty shows that the stored item was not overwritten.
    item.label = "changed";
    ASSERT_TRUE(keychain_.add(item).ok());
    ASSERT_EQ(protectedKeychain_->memory().items().size(), 1u);
    EXPECT_EQ(protectedKeychain_->memory().items()[0].label, "");
    EXPECT_EQ(keychain_.certificate(std::vector<std::uint8_t>{1, 2, 3}).value(), der);
}

// Falling back is reserved for a missing entitlement. With an I/O failure nothing may reach the
// file keychain, and no line is sent.
TEST_F(SystemKeychainTest, AddFailureIsReportedWithoutFallingBack) {
    protectedKeychain_->addStatus = platform::kKeychainIoFailure;
    auto added = keychain_.storeKey(smallKey(), kTag);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), KeychainError::keychain(platform::kKeychainIoFailure));
    EXPECT_TRUE(files_->memory().items().empty());
    EXPECT_TRUE(lines().empty());
}

TEST_F(SystemKeychainTest, CreateKeyFallsBackAndFailsOnlyWhenNoKeychainCanBeUsed) {
    protectedKeychain_->addStatus = platform::kKeychainMissingEntitlement;
    auto created = keychain_.createKey(kTag);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(keysWithTag(files_->memory()), 1u);
    EXPECT_TRUE(*keychain_.privateKey(kTag).value() == *created);

    // With the file keychain refusing too, no place is left for the key, so the status that
    // otherwise leads to the fallback reaches the caller.
    files_->addStatus = platform::kKeychainMissingEntitlement;
    auto refused = keychain_.createKey("another");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), KeychainError::keychain(platform::kKeychainMissingEntitlement));
}

TEST_F(SystemKeychainTest, StoringKeysUnderOneTagLeavesOnlyTheNewest) {
    const auto first = smallKey();
    const auto second = smallKey();
    ASSERT_TRUE(keychain_.storeKey(first, kTag).ok());
    // Storing the same key again must leave it in place: the clearing of older keys has to spare
    // the one that was just stored.
    ASSERT_TRUE(keychain_.storeKey(first, kTag).ok());
    EXPECT_EQ(keysWithTag(protectedKeychain_->memory()), 1u);
    // A key of the tag left in the file keychain goes too.
    ASSERT_EQ(files_->memory().add(*SystemKeychain::keyItem(smallKey(), kTag)), platform::kKeychainSuccess);
    ASSERT_TRUE(keychain_.storeKey(second, kTag).ok());
    EXPECT_EQ(keysWithTag(protectedKeychain_->memory()), 1u);
    EXPECT_EQ(keysWithTag(files_->memory()), 0u);
    EXPECT_TRUE(*keychain_.privateKey(kTag).value() == second);
}

// The new key has to be added before old ones are removed; removing first would leave no key at
// all when the add fails.
TEST_F(SystemKeychainTest, FailedStoreKeepsTheWorkingKey) {
    const auto working = smallKey();
    ASSERT_TRUE(keychain_.storeKey(working, kTag).ok());
    protectedKeychain_->addStatus = platform::kKeychainIoFailure;
    EXPECT_FALSE(keychain_.storeKey(smallKey(), kTag).ok());
    EXPECT_TRUE(*keychain_.privateKey(kTag).value() == working);
}

TEST_F(SystemKeychainTest, DeleteKeyEmptiesBothKeychainsAndIgnoresFailures) {
    ASSERT_EQ(protectedKeychain_->memory().add(*SystemKeychain::keyItem(smallKey(), kTag)),
              platform::kKeychainSuccess);
    ASSERT_EQ(files_->memory().add(*SystemKeychain::keyItem(smallKey(), kTag)), platform::kKeychainSuccess);
    keychain_.deleteKey(kTag);
    EXPECT_EQ(keysWithTag(protectedKeychain_->memory()), 0u);
    EXPECT_EQ(keysWithTag(files_->memory()), 0u);

    // A refused removal is ignored and does not set the mark either, so a deletion alone never
    // switches later calls to the file keychain.
    protectedKeychain_->removeStatus = platform::kKeychainMissingEntitlement;
    keychain_.deleteKey(kTag);
    EXPECT_FALSE(record_.isEntitlementMissing());
}

TEST_F(SystemKeychainTest, ItemsOfTheWrongKindAreNoneAndADamagedKeyIsAnError) {
    KeychainItem notDer;
    notDer.itemClass = KeychainItemClass::certificate;
    notDer.subjectKeyID = {9};
    notDer.value = {0x30, 0x03, 0x02, 0x01, 0x01};
    // The add accepts these bytes, so the content is judged on reading, where a value that is no
    // certificate counts as nothing found.
    ASSERT_TRUE(keychain_.add(notDer).ok());
    auto certificate = keychain_.certificate(std::vector<std::uint8_t>{9});
    ASSERT_TRUE(certificate.ok());
    EXPECT_FALSE(certificate->has_value());

    KeychainItem notAKey = *SystemKeychain::keyItem(smallKey(), kTag);
    notAKey.applicationLabel = {1};
    notAKey.value = {1, 2, 3};
    keychain_.deleteKey(kTag);
    ASSERT_TRUE(keychain_.add(notAKey).ok());
    // A key that cannot be decoded is an error and not "none", which would make the tag look free
    // to a caller. The failed read also leaves the damaged item where it is.
    const auto damaged = keychain_.privateKey(kTag);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), KeychainError::keychain(platform::kKeychainDecodeFailure));
    EXPECT_EQ(keysWithTag(protectedKeychain_->memory()), 1u);
}

}  // namespace
}  // namespace lumvane::core
