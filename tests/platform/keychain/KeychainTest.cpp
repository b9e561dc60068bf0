/*
 * Holds the memory and the file keychain to one shared set of rules, then checks what concerns
 * files alone: access modes, damaged data, leftovers of a broken-off write and a folder that
 * cannot be made. Small helpers build password, key and certificate items, and queries pick them
 * out again. The shared tests get a new keychain each from their parameter, while the file tests
 * also reach behind the keychain and change its folder directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/MemoryKeychain.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

core::Bytes bytes(std::string_view text) {
    return core::Bytes(text.begin(), text.end());
}

// The item class keeps its default, which is the one password queries find. Service and account
// identify the item; the value does not.
KeychainItem password(std::string account, std::string_view value) {
    KeychainItem item;
    item.service = "com.kestaron.Lumvane";
    item.account = std::move(account);
    item.label = "Lumvane";
    item.value = bytes(value);
    return item;
}

// Several keys may share a tag; the application label tells them apart.
KeychainItem key(std::string_view tag, std::string_view applicationLabel, std::string_view value) {
    KeychainItem item;
    item.itemClass = KeychainItemClass::key;
    item.applicationTag = bytes(tag);
    item.applicationLabel = bytes(applicationLabel);
    item.label = "Lumvane";
    item.value = bytes(value);
    return item;
}

// Has no service, account or label: certificates are looked up by subject key identifier or by
// their bytes.
KeychainItem certificate(std::string_view subjectKeyID, std::string_view der) {
    KeychainItem item;
    item.itemClass = KeychainItemClass::certificate;
    item.subjectKeyID = bytes(subjectKeyID);
    item.value = bytes(der);
    return item;
}

// Every keychain gives the same answers; the memory one stands in for the others in core tests.
struct Implementation {
    // Becomes the ending of the test names, so GoogleTest accepts just letters, digits and
    // underscores, and no two may be equal.
    std::string name;
    // The folder is for implementations that store files; the memory one ignores it.
    std::function<std::shared_ptr<Keychain>(const std::string& folder)> make;
};

class KeychainContract : public ::testing::TestWithParam<Implementation> {
  protected:
    // Declared before the keychain, which needs its path when made. Members go in reverse order,
    // so the keychain is gone before its folder.
    testing::TempFolder folder_;
    std::shared_ptr<Keychain> keychain_ = GetParam().make(folder_.file("keychain"));
};

TEST_P(KeychainContract, AddFindUpdateRemove) {
    EXPECT_EQ(keychain_->find(KeychainQuery::password("com.kestaron.Lumvane", "data")).status,
              kKeychainItemNotFound);
    ASSERT_EQ(keychain_->add(password("data", "one")), kKeychainSuccess);
    auto found = keychain_->find(KeychainQuery::password("com.kestaron.Lumvane", "data"));
    ASSERT_EQ(found.status, kKeychainSuccess);
    // Compares the whole item, so a field lost on the way in or out is noticed, not just a wrong
    // value.
    EXPECT_EQ(*found.item, password("data", "one"));

    EXPECT_EQ(keychain_->update(KeychainQuery::password("com.kestaron.Lumvane", "data"), bytes("two")),
              kKeychainSuccess);
    EXPECT_EQ(keychain_->find(KeychainQuery::password("com.kestaron.Lumvane", "data")).item->value,
              bytes("two"));
    // Updating never creates an item: a query without a match reports so and stores nothing.
    EXPECT_EQ(keychain_->update(KeychainQuery::password("com.kestaron.Lumvane", "other"), bytes("x")),
              kKeychainItemNotFound);

    EXPECT_EQ(keychain_->remove(KeychainQuery::password("com.kestaron.Lumvane", "data")), kKeychainSuccess);
    // A second removal is told apart from the first; it does not count as success.
    EXPECT_EQ(keychain_->remove(KeychainQuery::password("com.kestaron.Lumvane", "data")),
              kKeychainItemNotFound);
    EXPECT_EQ(keychain_->find(KeychainQuery::password("com.kestaron.Lumvane", "data")).status,
              kKeychainItemNotFound);
}

TEST_P(KeychainContract, AddingTheSameIdentityIsADuplicateAndKeepsTheFirst) {
    ASSERT_EQ(keychain_->add(password("data", "first")), kKeychainSuccess);
    // The differing value does not make it another item, and the refused add must not overwrite
    // what is stored.
    EXPECT_EQ(keychain_->add(password("data", "second")), kKeychainDuplicateItem);
    EXPECT_EQ(keychain_->find(KeychainQuery::password("com.kestaron.Lumvane", "data")).item->value,
              bytes("first"));

    ASSERT_EQ(keychain_->add(certificate("ski", "der")), kKeychainSuccess);
    EXPECT_EQ(keychain_->add(certificate("ski", "der")), kKeychainDuplicateItem);
}

TEST_P(KeychainContract, KeysOfOneTagAreFoundAndRemovedTogether) {
    ASSERT_EQ(keychain_->add(key("tag", "label-a", "a")), kKeychainSuccess);
    // Same tag but another label, so this is a second key and no duplicate.
    ASSERT_EQ(keychain_->add(key("tag", "label-b", "b")), kKeychainSuccess);
    ASSERT_EQ(keychain_->add(key("other", "label-c", "c")), kKeychainSuccess);

    auto others = KeychainQuery::keyWithTag(bytes("tag"));
    // Spares one key of the tag: of label-a and label-b just label-a goes, and the find below can
    // then return nothing but "b".
    others.exceptApplicationLabel = bytes("label-b");
    EXPECT_EQ(keychain_->remove(others), kKeychainSuccess);
    auto left = keychain_->find(KeychainQuery::keyWithTag(bytes("tag")));
    ASSERT_EQ(left.status, kKeychainSuccess);
    EXPECT_EQ(left.item->value, bytes("b"));

    EXPECT_EQ(keychain_->remove(KeychainQuery::keyWithTag(bytes("tag"))), kKeychainSuccess);
    EXPECT_EQ(keychain_->find(KeychainQuery::keyWithTag(bytes("tag"))).status, kKeychainItemNotFound);
    // Removing by tag must not touch keys of another tag.
    EXPECT_EQ(keychain_->find(KeychainQuery::keyWithTag(bytes("other"))).status, kKeychainSuccess);
}

TEST_P(KeychainContract, CertificatesAreFoundByIdentifierOrBytesAndNeverAsKeys) {
    ASSERT_EQ(keychain_->add(certificate("ski-1", "der-1")), kKeychainSuccess);
    // The key's tag has the same bytes as the certificate's identifier, so a lookup that ignored
    // the item class could return the wrong one.
    ASSERT_EQ(keychain_->add(key("ski-1", "label", "key")), kKeychainSuccess);

    auto found = keychain_->find(KeychainQuery::certificateWithSubjectKeyID(bytes("ski-1")));
    ASSERT_EQ(found.status, kKeychainSuccess);
    EXPECT_EQ(found.item->itemClass, KeychainItemClass::certificate);
    EXPECT_EQ(found.item->value, bytes("der-1"));

    // The bytes must match in full; this near miss removes nothing, so the next removal still
    // finds its certificate.
    EXPECT_EQ(keychain_->remove(KeychainQuery::certificateWithValue(bytes("der-2"))), kKeychainItemNotFound);
    EXPECT_EQ(keychain_->remove(KeychainQuery::certificateWithValue(bytes("der-1"))), kKeychainSuccess);
    EXPECT_EQ(keychain_->find(KeychainQuery::certificateWithSubjectKeyID(bytes("ski-1"))).status,
              kKeychainItemNotFound);
}

// Runs each contract test once per implementation, with names ending in /Memory or /Files. A
// further keychain is held to the same rules by adding it here.
INSTANTIATE_TEST_SUITE_P(Keychains, KeychainContract,
                         ::testing::Values(Implementation{"Memory",
                                                          [](const std::string&) {
                                                              return std::make_shared<MemoryKeychain>();
                                                          }},
                                           Implementation{"Files",
                                                          [](const std::string& folder) {
                                                              return std::make_shared<FileKeychain>(folder);
                                                          }}),
                         [](const auto& info) { return info.param.name; });

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Keeps the permission bits and drops the file type. If the path cannot be read, the zeroed
    // struct gives 0, which equals none of the expected modes.
    return info.st_mode & 0777;
}

class FileKeychainTest : public ::testing::Test {
  protected:
    std::vector<std::string> filesIn() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(keychain_.folder())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so the names are sorted to give a stable list.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder temp_;
    // Its initializer uses temp_, which therefore has to be declared first. The folder does not
    // exist yet; the first add makes it, parents included.
    FileKeychain keychain_{temp_.file("data/keychain")};
};

TEST_F(FileKeychainTest, FolderAndFilesArePrivate) {
    std::filesystem::create_directories(temp_.file("data/keychain"));
    // Opened to everyone beforehand, to show that add() also tightens a folder it did not create.
    std::filesystem::permissions(temp_.file("data/keychain"), std::filesystem::perms::all);
    ASSERT_EQ(keychain_.add(password("data", "secret")), kKeychainSuccess);
    EXPECT_EQ(modeOf(keychain_.folder()), 0700u);
    // The path depends on the item's identity and not on its value, so an empty value leads to the
    // file stored above.
    const auto item = keychain_.pathOf(password("data", ""));
    EXPECT_EQ(modeOf(item), 0600u);
    // Nothing but the item itself is left behind in the folder.
    EXPECT_EQ(filesIn(), std::vector<std::string>{std::filesystem::path(item).filename().string()});
}

TEST_F(FileKeychainTest, DamagedFileIsSetAsideAndTheOthersStillWork) {
    ASSERT_EQ(keychain_.add(password("data", "kept")), kKeychainSuccess);
    ASSERT_EQ(keychain_.add(password("other", "torn")), kKeychainSuccess);
    const auto torn = keychain_.pathOf(password("other", ""));
    // Twenty bytes are too few for a whole item, so the file can no longer be read as one.
    std::filesystem::resize_file(torn, 20);  // a write cut short by a broken disk

    EXPECT_EQ(keychain_.find(KeychainQuery::password("com.kestaron.Lumvane", "data")).item->value,
              bytes("kept"));
    // Damage reads as a missing item, not as an I/O failure, so a caller can simply store a new
    // one.
    EXPECT_EQ(keychain_.find(KeychainQuery::password("com.kestaron.Lumvane", "other")).status,
              kKeychainItemNotFound);
    // The damaged bytes are still on disk under another name, and a new item can take the place.
    const auto names = filesIn();
    // The intact item and the damaged one under its new name.
    ASSERT_EQ(names.size(), 2u);
    const auto tornName = std::filesystem::path(torn).filename().string();
    // Which of the two sorts first depends on the file names, so both places are tried.
    EXPECT_TRUE(names[0].starts_with(tornName + ".unreadable-") ||
                names[1].starts_with(tornName + ".unreadable-"));
    // Success and not a duplicate: the old path is free again.
    EXPECT_EQ(keychain_.add(password("other", "new")), kKeychainSuccess);
}

TEST_F(FileKeychainTest, LeftoverOfAnInterruptedWriteIsIgnored) {
    ASSERT_EQ(keychain_.add(password("data", "whole")), kKeychainSuccess);
    // The unnamed stream closes at the end of the statement, so the torn bytes are on disk before
    // the lookup.
    std::ofstream(keychain_.pathOf(password("data", "")) + ".new-ABCDEF") << "{\"class\":";
    EXPECT_EQ(keychain_.find(KeychainQuery::password("com.kestaron.Lumvane", "data")).item->value,
              bytes("whole"));
}

TEST_F(FileKeychainTest, UnwritableFolderFailsWithoutPretendingSuccess) {
    std::filesystem::create_directories(temp_.file("data"));
    // A regular file in the folder's place makes the add fail whatever rights the user has, so the
    // test also holds when run as root, where removed write permission would not stop it.
    std::ofstream(temp_.file("data/keychain")) << "a file where the folder should be";
    EXPECT_EQ(keychain_.add(password("data", "x")), kKeychainIoFailure);
}

}  // namespace
}  // namespace lumvane::platform
