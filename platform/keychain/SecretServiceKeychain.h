#pragma once

#include <mutex>

#include "platform/keychain/Keychain.h"

namespace lumvane::platform {

// The Secret Service of the session bus (gnome-keyring and the like) through libsecret, standing
// for the protected keychain. Every item is one secret of the schema "com.kestaron.Lumvane.Item"
// in the default collection; its finding attributes are stored as the secret's attributes
// (bytes as lower-case hex) and its value as the secret.
// Each call first checks that the service answers and that its default collection exists and is
// unlocked; when not, the call answers -34018 (cannot be used) without touching anything. A failure
// of the service after that check answers -36. Nothing is ever logged here.
// Thread-safe: calls are serialised.
class SecretServiceKeychain final : public Keychain {
  public:
    KeychainFound find(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainItem& item) override;
    KeychainStatus update(const KeychainQuery& query, const KeychainItem::Bytes& value) override;
    KeychainStatus remove(const KeychainQuery& query) override;

  private:
    std::mutex mutex_;
};

}  // namespace lumvane::platform
