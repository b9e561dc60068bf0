#pragma once

#include <functional>
#include <vector>

#include "core/DataProtectionKeychain.h"
#include "core/KeychainStore.h"
#include "platform/keychain/Keychain.h"

namespace lumvane::core {

// The keychain operations over the process's two keychains: the protected keychain (the Secret
// Service) first and the file keychain after it, or the file keychain alone once the protected
// one answered that it cannot be used (-34018). The order is read once when an operation starts;
// nothing ever moves between the keychains. Keys are kept as PKCS #8 DER under their tag, with the
// SHA-1 of the public key as application label and the label "Lumvane".
// Thread-safe; the calls block (background work only).
class SystemKeychain final : public KeychainStore {
  public:
    // Makes the key of createKey; none when it cannot.
    using KeyMaker = std::function<std::optional<platform::PrivateKey>()>;

    // `record` is borrowed and must outlive this object. `makeKey` defaults to RSA 4096.
    SystemKeychain(platform::Keychains keychains, DataProtectionKeychain& record, KeyMaker makeKey = {});

    Result<std::optional<platform::KeychainItem>, KeychainError> copyMatching(
        const platform::KeychainQuery& query) override;
    Status<KeychainError> add(const platform::KeychainItem& item) override;
    void remove(const platform::KeychainQuery& query) override;
    Result<std::optional<platform::PrivateKey>, KeychainError> privateKey(std::string_view tag) override;
    Result<platform::PrivateKey, KeychainError> createKey(std::string_view tag) override;
    void deleteKey(std::string_view tag) override;
    Status<KeychainError> storeKey(const platform::PrivateKey& key, std::string_view tag) override;
    Result<std::optional<Bytes>, KeychainError> certificate(
        std::span<const std::uint8_t> subjectKeyID) override;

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
