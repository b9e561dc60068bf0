#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"
#include "core/DataProtectionKeychain.h"
#include "core/KeychainError.h"
#include "platform/crypto/PrivateKey.h"
#include "platform/keychain/Keychain.h"

namespace lumvane::core {

// The keychain operations over the process's two keychains: the protected keychain (the Secret
// Service) first and the file keychain after it, or the file keychain alone once the protected
// one answered that it cannot be used (-34018). The order is read once when an operation starts;
// nothing ever moves between the keychains. Keys are kept as PKCS #8 DER under their tag, with the
// SHA-1 of the public key as application label and the label "Lumvane".
// The certificate service reaches it through its own keychain interface (certificates'
// CertificateKeychain); this is the one implementation, with errors as KeychainError values.
// Thread-safe; the calls block (background work only); several calls may run at once.
class SystemKeychain final {
  public:
    // Makes the key of createKey; none when it cannot.
    using KeyMaker = std::function<std::optional<platform::PrivateKey>()>;

    // `record` is borrowed and must outlive this object. `makeKey` defaults to RSA 4096.
    SystemKeychain(platform::Keychains keychains, DataProtectionKeychain& record, KeyMaker makeKey = {});

    // The first item that matches in the keychains of the current order; none when no keychain
    // has one. Fails with the first failing status (other than not-found and cannot-be-used)
    // only when no keychain produced an item.
    Result<std::optional<platform::KeychainItem>, KeychainError> copyMatching(
        const platform::KeychainQuery& query);
    // Adds the item to the first keychain that can be used. An equal item already there is
    // success and stays as it was. Fails with any other status, without trying the next keychain.
    Status<KeychainError> add(const platform::KeychainItem& item);
    // Removes the matching items from every keychain of the order; never fails.
    void remove(const platform::KeychainQuery& query);

    // The private key stored under `tag`, or none. A key item whose bytes do not read as a key
    // fails with keychain(-26275): it is not an absence, and no second key is made for the tag.
    Result<std::optional<platform::PrivateKey>, KeychainError> privateKey(std::string_view tag);
    // A new RSA 4096 key, stored under `tag` in the first keychain that can be used.
    Result<platform::PrivateKey, KeychainError> createKey(std::string_view tag);
    // Removes every key with `tag` from every keychain of the order; never fails.
    void deleteKey(std::string_view tag);
    // Stores `key` under `tag` so that it is the one key with that tag afterwards. Fails with
    // notAKey (nothing changed) when the key has no usable public key; on a keychain failure the
    // keys stored before stay.
    Status<KeychainError> storeKey(const platform::PrivateKey& key, std::string_view tag);
    // The certificate (DER) stored with this subject key identifier, or none.
    Result<std::optional<Bytes>, KeychainError> certificate(std::span<const std::uint8_t> subjectKeyID);

    // The item under which `key` is kept with `tag`; none when the key has no usable public key.
    static std::optional<platform::KeychainItem> keyItem(const platform::PrivateKey& key,
                                                         std::string_view tag);

    // The size of the keys createKey makes.
    static constexpr int kKeyBits = 4096;

  private:
    // The keychains of one operation, as "use the protected keychain" flags.
    std::vector<bool> order() const;
    // Adds to the keychains of `keychains` in turn, as add() does.
    Status<KeychainError> addInOrder(const platform::KeychainItem& item, const std::vector<bool>& keychains);

    const platform::Keychains keychains_;
    DataProtectionKeychain& record_;
    const KeyMaker makeKey_;
};

}  // namespace lumvane::core
