/*
 * Stores private keys and looks up keys and certificates across the protected keychain and the
 * file keychain. order() picks the keychains to try from a shared record of whether the protected
 * one lacks its entitlement, and a lookup or an addition that meets that status notes it there for
 * later calls. Keys are packed by keyItem() before they are stored, and what a lookup finds is
 * checked for its class and form before it is handed back.
 */
#include "core/SystemKeychain.h"

#include <openssl/x509.h>

#include "base/Digest.h"
#include "base/Handles.h"

namespace lumvane::core {
namespace {

using platform::KeychainItem;
using platform::KeychainItemClass;
using platform::KeychainQuery;
using platform::KeychainStatus;

constexpr const char* kItemLabel = "Lumvane";

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

bool isCertificate(const Bytes& der) {
    const unsigned char* p = der.data();
    const Owned<X509, X509_free> certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 moves p past the bytes it parsed, so a valid certificate followed by extra bytes is
    // refused: 800 bytes parsed out of 810 gives false.
    return certificate && p == der.data() + der.size();
}

}  // namespace

SystemKeychain::SystemKeychain(platform::Keychains keychains, DataProtectionKeychain& record,
                               KeyMaker makeKey)
    : keychains_(std::move(keychains)),
      record_(record),
      makeKey_(makeKey ? std::move(makeKey) : [] { return platform::PrivateKey::generateRsa(kKeyBits); }) {}

// True stands for the protected keychain and false for the file keychain. The protected one comes
// first, so its item wins when both hold a match.
std::vector<bool> SystemKeychain::order() const {
    if (record_.isEntitlementMissing())
        return {false};
    return {true, false};
}

// Returns the first match and holds errors back until the keychains in the order have been tried.
// If the protected keychain is locked but the file keychain has the item, the item is returned; if
// the file keychain has none, the locked status is the failure, so the caller does not take the
// item for absent.
Result<std::optional<KeychainItem>, KeychainError> SystemKeychain::copyMatching(const KeychainQuery& query) {
    std::vector<KeychainStatus> statuses;
    for (const bool dataProtection : order()) {
        auto found = keychains_.pick(dataProtection).find(query);
        if (found.status == platform::kKeychainMissingEntitlement) {
            record_.markEntitlementMissing();
        } else if (found.status == platform::kKeychainSuccess && found.item) {
            return std::optional<KeychainItem>(std::move(found.item));
        }
        statuses.push_back(found.status);
    }
    // An error counts only when no keychain produced the item.
    for (const auto status : statuses) {
        if (status != platform::kKeychainSuccess && status != platform::kKeychainItemNotFound &&
            status != platform::kKeychainMissingEntitlement) {
            return Failure(KeychainError::keychain(status));
        }
    }
    return std::optional<KeychainItem>();
}

// Moves on to the next keychain only when the entitlement is missing. Another error, such as a
// locked protected keychain, ends the attempt, so the item does not land in the file keychain
// instead.
Status<KeychainError> SystemKeychain::addInOrder(const KeychainItem& item,
                                                 const std::vector<bool>& keychains) {
    for (const bool dataProtection : keychains) {
        const auto status = keychains_.pick(dataProtection).add(item);
        // A duplicate counts as stored, so adding an item that is already there succeeds.
        if (status == platform::kKeychainSuccess || status == platform::kKeychainDuplicateItem)
            return Done{};
        if (status != platform::kKeychainMissingEntitlement)
            return Failure(KeychainError::keychain(status));
        record_.markEntitlementMissing();
    }
    // Reached only when each keychain tried reported the missing entitlement.
    return Failure(KeychainError::keychain(platform::kKeychainMissingEntitlement));
}

Status<KeychainError> SystemKeychain::add(const KeychainItem& item) {
    return addInOrder(item, order());
}

void SystemKeychain::remove(const KeychainQuery& query) {
    // Every status is ignored: a removal never marks the protected keychain unusable.
    for (const bool dataProtection : order())
        keychains_.pick(dataProtection).remove(query);
}

Result<std::optional<platform::PrivateKey>, KeychainError> SystemKeychain::privateKey(std::string_view tag) {
    LUMVANE_TRY_ASSIGN(auto found, copyMatching(KeychainQuery::keyWithTag(bytesOf(tag))));
    if (!found || found->itemClass != KeychainItemClass::key)
        return std::optional<platform::PrivateKey>();
    // A damaged key is a problem to report, not an absence: "none" would make the caller create a
    // second key under the same tag on every load.
    auto key = platform::PrivateKey::fromPkcs8(found->value);
    if (!key)
        return Failure(KeychainError::keychain(platform::kKeychainDecodeFailure));
    return key;
}

Result<platform::PrivateKey, KeychainError> SystemKeychain::createKey(std::string_view tag) {
    auto key = makeKey_();
    if (!key)
        return Failure(KeychainError::signingFailed("no key"));
    auto item = keyItem(*key, tag);
    if (!item)
        return Failure(KeychainError::signingFailed("no key"));
    // The key is handed out only once it is stored, so the caller does not start using a key that
    // a later lookup could not find.
    LUMVANE_TRY(add(*item));
    return std::move(*key);
}

void SystemKeychain::deleteKey(std::string_view tag) {
    remove(KeychainQuery::keyWithTag(bytesOf(tag)));
}

Status<KeychainError> SystemKeychain::storeKey(const platform::PrivateKey& key, std::string_view tag) {
    auto item = keyItem(key, tag);
    if (!item)
        return Failure(KeychainError::notAKey());
    // The new key is stored first and the other keys of the tag go only afterwards, so a failed
    // store leaves the working key in place.
    const auto keychains = order();
    if (auto added = addInOrder(*item, keychains); !added)
        return added;
    auto others = KeychainQuery::keyWithTag(bytesOf(tag));
    // The label is derived from the public key, so this spares the key just stored and removes
    // only different keys under the same tag.
    others.exceptApplicationLabel = item->applicationLabel;
    // The order is asked for again because the addition may just have found the entitlement
    // missing, which leaves only the file keychain to clear.
    for (const bool dataProtection : order())
        keychains_.pick(dataProtection).remove(others);
    return Done{};
}

Result<std::optional<Bytes>, KeychainError> SystemKeychain::certificate(
    std::span<const std::uint8_t> subjectKeyID) {
    LUMVANE_TRY_ASSIGN(auto found, copyMatching(KeychainQuery::certificateWithSubjectKeyID(
                                       Bytes(subjectKeyID.begin(), subjectKeyID.end()))));
    // An item of another class, or one that does not parse as a certificate, counts as absent,
    // whereas a damaged private key is reported as an error.
    if (!found || found->itemClass != KeychainItemClass::certificate || !isCertificate(found->value)) {
        return std::optional<Bytes>();
    }
    return std::optional<Bytes>(std::move(found->value));
}

// Gives none when the public key or the PKCS #8 form comes out empty; createKey() and storeKey()
// each turn that into their own error before touching a keychain.
std::optional<KeychainItem> SystemKeychain::keyItem(const platform::PrivateKey& key, std::string_view tag) {
    const auto publicKey = key.publicKeyExternal();
    if (publicKey.empty())
        return std::nullopt;
    auto pkcs8 = key.pkcs8();
    if (pkcs8.empty())
        return std::nullopt;
    // The SHA-1 of the public key depends on the key alone, so the same key has the same label
    // under each tag.
    const auto label = sha1(publicKey);
    KeychainItem item;
    item.itemClass = KeychainItemClass::key;
    item.applicationTag = bytesOf(tag);
    item.applicationLabel.assign(label.begin(), label.end());
    item.label = kItemLabel;
    item.value = std::move(pkcs8);
    return item;
}

}  // namespace lumvane::core
