#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "platform/keychain/Keychain.h"

namespace lumvane::platform {

// The file keychain: one file per item in a folder of its own (mode 0700, files 0600), each
// replaced atomically (a new file in the same folder, flushed, renamed over the old one), so an
// item is never half written and no secret ever lies outside the folder.
// A file that cannot be read as an item (a damaged disk, a hand edit) is renamed aside to
// "<file>.unreadable-<unix seconds>", never deleted, and the keychain goes on without it.
// Item values are never logged. Thread-safe within the process.
class FileKeychain final : public Keychain {
  public:
    // Requires: `folder` is an absolute path. It is made on the first call that needs it.
    explicit FileKeychain(std::string folder);

    KeychainFound find(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainItem& item) override;
    KeychainStatus update(const KeychainQuery& query, const core::Bytes& value) override;
    KeychainStatus remove(const KeychainQuery& query) override;

    const std::string& folder() const { return folder_; }
    // The file that holds an item of this identity.
    std::string pathOf(const KeychainItem& item) const;

  private:
    struct Stored {
        std::string path;
        KeychainItem item;
    };
    // Requires: mutex_ held. Reads every item; false when the folder cannot be read.
    bool readAll(std::vector<Stored>& items);
    // Requires: mutex_ held.
    KeychainStatus write(const KeychainItem& item);
    KeychainStatus prepareFolder();

    const std::string folder_;
    // Serialises whole operations, so that a check and the write after it see the same folder.
    std::mutex mutex_;
};

}  // namespace lumvane::platform
