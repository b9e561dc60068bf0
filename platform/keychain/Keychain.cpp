/*
 * Holds the rules the keychains share: what makes two items the same, and which items a query
 * selects. The file and memory keychains detect duplicates by identity, and all three filter with
 * matches. The class names and hex text made here become part of stored data.
 */
#include "platform/keychain/Keychain.h"

#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/system/Folders.h"

namespace lumvane::platform {
namespace {

std::string text(const core::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// An attribute the query leaves unset matches every value.
template <typename T>
bool same(const std::optional<T>& wanted, const T& actual) {
    return !wanted || *wanted == actual;
}

}  // namespace

// These names are written into item files, file names and Secret Service attributes, so changing
// one would hide items already stored.
const char* itemClassName(KeychainItemClass itemClass) {
    switch (itemClass) {
        case KeychainItemClass::genericPassword:
            return "password";
        case KeychainItemClass::key:
            return "key";
        case KeychainItemClass::certificate:
            return "certificate";
    }
    return "password";
}

// Two digits per byte, high half first: 0x3F gives "3f".
std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// The separator is added as a char, because a "\0" literal would append nothing. Service "a" with
// account "bc" thus differs from "ab" with "c".
std::string KeychainItem::identity() const {
    // A NUL cannot occur inside the texts that separate the parts, so the parts cannot run together.
    switch (itemClass) {
        case KeychainItemClass::genericPassword:
            return std::string("password") + '\0' + service + '\0' + account;
        case KeychainItemClass::key:
            return std::string("key") + '\0' + text(applicationTag) + '\0' + text(applicationLabel);
        case KeychainItemClass::certificate:
            return std::string("certificate") + '\0' + text(value);
    }
    return {};
}

KeychainQuery KeychainQuery::password(std::string service, std::string account) {
    KeychainQuery query;
    query.itemClass = KeychainItemClass::genericPassword;
    query.service = std::move(service);
    query.account = std::move(account);
    return query;
}

// May select several keys, since keys that share a tag can differ in application label.
KeychainQuery KeychainQuery::keyWithTag(core::Bytes tag) {
    KeychainQuery query;
    query.itemClass = KeychainItemClass::key;
    query.applicationTag = std::move(tag);
    return query;
}

KeychainQuery KeychainQuery::certificateWithSubjectKeyID(core::Bytes subjectKeyID) {
    KeychainQuery query;
    query.itemClass = KeychainItemClass::certificate;
    query.subjectKeyID = std::move(subjectKeyID);
    return query;
}

KeychainQuery KeychainQuery::certificateWithValue(core::Bytes der) {
    KeychainQuery query;
    query.itemClass = KeychainItemClass::certificate;
    query.value = std::move(der);
    return query;
}

// With a tag and exceptApplicationLabel L2 given, the tag's key L1 matches and L2 does not.
bool KeychainQuery::matches(const KeychainItem& item) const {
    if (exceptApplicationLabel && *exceptApplicationLabel == item.applicationLabel)
        return false;
    return item.itemClass == itemClass && same(service, item.service) && same(account, item.account) &&
           same(applicationTag, item.applicationTag) && same(applicationLabel, item.applicationLabel) &&
           same(subjectKeyID, item.subjectKeyID) && same(value, item.value);
}

// The order must follow the members: dataProtection, then fileBased. The file keychain makes its
// folder only at the first write.
Keychains Keychains::openSystem() {
    return Keychains{
        std::make_shared<SecretServiceKeychain>(),
        std::make_shared<FileKeychain>(dataFolder() + "/keychain"),
    };
}

}  // namespace lumvane::platform
