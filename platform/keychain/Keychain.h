#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Bytes.h"

namespace lumvane::platform {

// A keychain status. The numbers are the system's own and mean the same everywhere.
using KeychainStatus = std::int32_t;
inline constexpr KeychainStatus kKeychainSuccess = 0;
// No item matched.
inline constexpr KeychainStatus kKeychainItemNotFound = -25300;
// An item with the same identity already exists (adding); the existing one is left as it was.
inline constexpr KeychainStatus kKeychainDuplicateItem = -25299;
// The keychain cannot be used by this process at all: there is no Secret Service (no session bus,
// or no service that answers within a short wait). Callers then use the file keychain for the
// rest of the process.
inline constexpr KeychainStatus kKeychainMissingEntitlement = -34018;
// The keychain is there but locked, and was not unlocked when asked (or its service does not
// answer at the moment). A passing state: nothing was read or changed; the call may be tried again
// later, and it never moves anything to the file keychain.
inline constexpr KeychainStatus kKeychainInteractionNotAllowed = -25308;
// Reading or writing the keychain's storage failed (a disk error, a service error).
inline constexpr KeychainStatus kKeychainIoFailure = -36;
// A stored item was found but its bytes do not decode as what it claims to be (a damaged key).
inline constexpr KeychainStatus kKeychainDecodeFailure = -26275;

// The kinds of item the system keeps.
enum class KeychainItemClass {
    genericPassword,  // data found by service and account
    key,              // a private key (PKCS #8 DER) found by application tag
    certificate,      // a certificate (DER) found by subject key identifier or by its bytes
};

// The class's name in stored items: "password", "key" or "certificate".
const char* itemClassName(KeychainItemClass itemClass);
// Lower-case hexadecimal text of bytes, the form in which stored attributes hold bytes.
std::string hexText(std::span<const std::uint8_t> bytes);

// One keychain item: its class, the attributes that find it, a label and its value.
// Identity (two items with the same identity cannot both be stored): service and account for a
// generic password, application tag and application label for a key, the DER bytes for a
// certificate. A plain value.
struct KeychainItem {
    KeychainItemClass itemClass = KeychainItemClass::genericPassword;
    std::string service;           // generic password
    std::string account;           // generic password
    core::Bytes applicationTag;    // key: the UTF-8 bytes of its tag
    core::Bytes applicationLabel;  // key: SHA-1 of its public key's external representation
    core::Bytes subjectKeyID;      // certificate
    std::string label;             // shown in keyring browsers
    core::Bytes value;             // password data, PKCS #8 DER of a key, or certificate DER

    // A text that is equal for two items exactly when their identities are equal.
    std::string identity() const;

    bool operator==(const KeychainItem&) const = default;
};

// Which items an operation concerns: items of the class whose attributes equal every attribute
// given. A plain value.
struct KeychainQuery {
    KeychainItemClass itemClass = KeychainItemClass::genericPassword;
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<core::Bytes> applicationTag;
    std::optional<core::Bytes> applicationLabel;
    // Keys only: leaves out the key with this application label (so that a new key can replace
    // the others of its tag after it is safely stored).
    std::optional<core::Bytes> exceptApplicationLabel;
    std::optional<core::Bytes> subjectKeyID;
    // Matches the item whose value is exactly these bytes (a certificate given by its DER).
    std::optional<core::Bytes> value;

    static KeychainQuery password(std::string service, std::string account);
    static KeychainQuery keyWithTag(core::Bytes tag);
    static KeychainQuery certificateWithSubjectKeyID(core::Bytes subjectKeyID);
    static KeychainQuery certificateWithValue(core::Bytes der);

    bool matches(const KeychainItem& item) const;
};

// What a find gives: status 0 with the item, or a failing status without one.
struct KeychainFound {
    KeychainStatus status = kKeychainItemNotFound;
    std::optional<KeychainItem> item;
};

// One keychain: the Secret Service, the file keychain or a test's memory. The calls block and are
// made from background work or the store's serial queue only. Implementations are thread-safe.
class Keychain {
  public:
    virtual ~Keychain() = default;

    // The first item that matches: 0 and the item; -25300 when none matches; another status when
    // the keychain cannot answer.
    virtual KeychainFound find(const KeychainQuery& query) = 0;
    // Stores the item: 0; -25299 when an item of the same identity exists (it stays unchanged);
    // another status when nothing was stored.
    virtual KeychainStatus add(const KeychainItem& item) = 0;
    // Replaces the value of every matching item: 0; -25300 when none matches; another status
    // when the keychain cannot answer (items are then unchanged or wholly replaced, never mixed).
    virtual KeychainStatus update(const KeychainQuery& query, const core::Bytes& value) = 0;
    // Removes every matching item: 0; -25300 when none matched; another status on failure.
    virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};

// Forwards every call to another keychain, so that a test overrides only the call it breaks.
// Thread-safe when the target is. `target` is shared.
class ForwardingKeychain : public Keychain {
  public:
    explicit ForwardingKeychain(std::shared_ptr<Keychain> target) : target_(std::move(target)) {}

    KeychainFound find(const KeychainQuery& query) override { return target_->find(query); }
    KeychainStatus add(const KeychainItem& item) override { return target_->add(item); }
    KeychainStatus update(const KeychainQuery& query, const core::Bytes& value) override {
        return target_->update(query, value);
    }
    KeychainStatus remove(const KeychainQuery& query) override { return target_->remove(query); }

  protected:
    Keychain& target() { return *target_; }

  private:
    std::shared_ptr<Keychain> target_;
};

// The two keychains of the process, in the order operations prefer them: the Secret Service,
// which stands for the protected keychain, and the file keychain in the user's data folder.
struct Keychains {
    std::shared_ptr<Keychain> dataProtection;
    std::shared_ptr<Keychain> fileBased;

    Keychain& pick(bool useDataProtection) const { return useDataProtection ? *dataProtection : *fileBased; }

    // A new real pair: the Secret Service of the session bus and the file keychain in
    // platform::dataFolder() + "/keychain". The application object makes one and hands it on.
    static Keychains openSystem();
};

}  // namespace lumvane::platform
