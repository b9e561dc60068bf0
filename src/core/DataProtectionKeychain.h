#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lumvane::core {

// Remembers, for the life of the application, whether the protected keychain (the Secret Service) can be
// used, and writes each of its three notes at most once. Flags only ever go from false to true.
// Thread-safe: each flag sits behind its own lock, held only to test and set it, never across
// the note.
class DataProtectionKeychain {
  public:
    using WriteLog = std::function<void(std::string_view)>;

    // `writeLog` receives the notes, one text per call.
    explicit DataProtectionKeychain(WriteLog writeLog);
    DataProtectionKeychain(const DataProtectionKeychain&) = delete;
    DataProtectionKeychain& operator=(const DataProtectionKeychain&) = delete;

    // Whether the file keychain alone is to be used.
    bool isEntitlementMissing() const;
    // Sets the flag; the first time, notes that data and keys go to the file keychain.
    void markEntitlementMissing();
    // The secure store's notes: where it found its data.
    void noteUse();
    void noteFileBasedUse();

  private:
    class Flag {
      public:
        bool isSet() const;
        // True when this call set it.
        bool set();

      private:
        mutable std::mutex mutex_;
        bool value_ = false;  // Guarded by mutex_.
    };

    const WriteLog writeLog_;
    Flag entitlementMissing_;
    Flag useNoted_;
    Flag fileBasedUseNoted_;
};

}  // namespace lumvane::core
