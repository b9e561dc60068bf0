#pragma once

#include <mutex>

#include "base/Bytes.h"
#include "platform/keychain/Keychain.h"

namespace lumvane::platform {

// The Secret Service of the session bus (gnome-keyring and the like) through libsecret, standing
// for the protected keychain. Every item is one secret of the schema "com.kestaron.Lumvane.Item"
// in the default collection; its finding attributes are stored as the secret's attributes
// (bytes as lower-case hex) and its value as the secret.
// Each call first checks that the service answers and that its default collection exists and is
// unlocked:
// - no session bus, no service that answers within about a second, or no default collection:
//   -34018 (cannot be used), remembered for the life of the object, without touching anything;
// - the collection is locked: the service is asked once to unlock it (a desktop shows its unlock
//   prompt, a session without one refuses at once); still locked, or a service that does not
//   answer: -25308 (a passing state), and the next call asks again only after the collection was
//   seen unlocked.
// A failure of the service after that check answers -36. Nothing is ever logged here.
// Thread-safe: calls are serialised.
class SecretServiceKeychain final : public Keychain {
  public:
    KeychainFound find(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainItem& item) override;
    KeychainStatus update(const KeychainQuery& query, const core::Bytes& value) override;
    KeychainStatus remove(const KeychainQuery& query) override;

  private:
    // 0 when the service can be used, else the status that every call answers.
    KeychainStatus checkService();

    std::mutex mutex_;
    // Guarded by mutex_.
    bool isAbsent_ = false;
    bool isUnlockAsked_ = false;
};

}  // namespace lumvane::platform
