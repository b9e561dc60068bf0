#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/KeychainError.h"
#include "core/Result.h"
#include "platform/crypto/PrivateKey.h"
#include "platform/keychain/Keychain.h"

namespace lumvane::core {

// The keychain operations the certificate service holds. Every call blocks and is made from
// background work only. Implementations are thread-safe; several calls may run at once.
class KeychainStore {
  public:
    using Bytes = std::vector<std::uint8_t>;

    virtual ~KeychainStore() = default;

    // The first item that matches in the keychains of the current order; none when no keychain
    // has one. Fails with the first failing status (other than not-found and cannot-be-used)
    // only when no keychain produced an item.
    virtual Result<std::optional<platform::KeychainItem>, KeychainError> copyMatching(
        const platform::KeychainQuery& query) = 0;
    // Adds the item to the first keychain that can be used. An equal item already there is
    // success and stays as it was. Fails with any other status, without trying the next keychain.
    virtual Status<KeychainError> add(const platform::KeychainItem& item) = 0;
    // Removes the matching items from every keychain of the order; never fails.
    virtual void remove(const platform::KeychainQuery& query) = 0;

    // The private key stored under `tag`, or none.
    virtual Result<std::optional<platform::PrivateKey>, KeychainError> privateKey(std::string_view tag) = 0;
    // A new RSA 4096 key, stored under `tag` in the first keychain that can be used.
    virtual Result<platform::PrivateKey, KeychainError> createKey(std::string_view tag) = 0;
    // Removes every key with `tag` from every keychain of the order; never fails.
    virtual void deleteKey(std::string_view tag) = 0;
    // Stores `key` under `tag` so that it is the one key with that tag afterwards. Fails with
    // notAKey (nothing changed) when the key has no usable public key; on a keychain failure the
    // keys stored before stay.
    virtual Status<KeychainError> storeKey(const platform::PrivateKey& key, std::string_view tag) = 0;
    // The certificate (DER) stored with this subject key identifier, or none.
    virtual Result<std::optional<Bytes>, KeychainError> certificate(
        std::span<const std::uint8_t> subjectKeyID) = 0;
};

}  // namespace lumvane::core
