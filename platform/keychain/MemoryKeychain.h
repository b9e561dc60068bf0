#pragma once

#include <mutex>
#include <vector>

#include "base/Bytes.h"
#include "platform/keychain/Keychain.h"

namespace lumvane::platform {

// A keychain held in memory, for tests: the same answers as the real ones, items in the order
// they were added. Thread-safe.
class MemoryKeychain final : public Keychain {
  public:
    KeychainFound find(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainItem& item) override;
    KeychainStatus update(const KeychainQuery& query, const core::Bytes& value) override;
    KeychainStatus remove(const KeychainQuery& query) override;

    // Every item, in order, for a test to look at.
    std::vector<KeychainItem> items() const;

  private:
    mutable std::mutex mutex_;
    std::vector<KeychainItem> items_;  // Guarded by mutex_.
};

}  // namespace lumvane::platform
