#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "core/DataProtectionKeychain.h"
#include "core/StoredData.h"
#include "exec/SerialQueue.h"
#include "platform/keychain/Keychain.h"
#include "texts/Texts.h"

namespace lumvane::core {

// Keeps the application's lasting data, the access registry's file and the activity log, as one
// JSON document in one generic-password item (service "com.kestaron.Lumvane", account "data",
// label "Lumvane"). It reads the keychain once, when it is made; afterwards its users hand it new
// data and return at once, and the writes run on the serial keychain queue
// "com.kestaron.Lumvane.keychain", coalesced so that a burst of changes costs one write of the
// newest document. Data that cannot be read is never lost: it is kept under the account
// "unreadable-<unix seconds>" before the store starts empty. Which keychain holds the data is
// decided when the store is made and kept for the run: a locked Secret Service at that moment is a
// load problem (nothing is saved in this run), never a reason to use the file keychain, and a write
// refused later (the keyring was locked meanwhile, or its service went away) leaves the data due
// for the next write or flush, in the same keychain.
//
// The registry's part travels as JSON text checked by the registry's AccessesCodec, handed to the
// store when it is made (see StoredData.h), so this store never needs the registry's types.
//
// Thread-safe. Scheduling may be called while the caller holds its own lock: the store's locks are
// innermost and nothing is called out while they are held. Only flush() waits for the keychain.
class SecureStore {
  public:
    // Writes the document's bytes to the protected keychain (true) or the file keychain (false).
    using Write = std::function<platform::KeychainStatus(std::string_view document, bool useDataProtection)>;
    // Told the status of each write the keychain refused.
    using SaveFailure = std::function<void(platform::KeychainStatus)>;

    struct Options {
        std::string service = "com.kestaron.Lumvane";
        // Defaults to saveItem() of the document for account "data".
        Write write;
        // Borrowed; gives the seconds of a backup account. Defaults to the system clock.
        const Clock* clock = nullptr;
    };

    // Reads and decodes the stored item (blocking on the keychain: run it as background work).
    // `record` is borrowed and must outlive the store. `accesses` is the registry's strict reading
    // of its part: the store takes it before it reads anything, so a document whose accesses do
    // not read is kept aside however the application starts. Requires: `accesses.check` is set.
    SecureStore(platform::Keychains keychains, DataProtectionKeychain& record, AccessesCodec accesses,
                Options options);
    SecureStore(platform::Keychains keychains, DataProtectionKeychain& record, AccessesCodec accesses);
    // Runs the writes already queued, then ends the queue.
    ~SecureStore();
    SecureStore(const SecureStore&) = delete;
    SecureStore& operator=(const SecureStore&) = delete;

    // Neither keychain held the item when the store was made.
    bool isFirstLaunch() const { return isFirstLaunch_; }
    // For the owner when the stored data could not be read; none otherwise.
    const std::optional<LocalizedText>& loadProblem() const { return loadProblem_; }
    // The document as read (empty when there was none or it was unreadable).
    const StoredData& initial() const { return initial_; }
    // Writing is off for the life of the process: the stored data could not be read and could
    // not be kept aside.
    bool isSavingBlocked() const { return isSavingBlocked_; }

    // Replace one part of the document and make sure a write follows; return at once.
    void scheduleWrite(std::string accessesJson);
    void scheduleActivityWrite(ActivityFile activity);

    // Blocks until the writes queued before it have run and what was scheduled since has been
    // written (taken or not; data a refused write left due is tried again), or until `timeout`
    // passes; true when done in time. True at once
    // when saving is blocked. Requires: not called on the keychain queue.
    bool flush(std::chrono::duration<double> timeout);

    void setSaveFailure(SaveFailure saveFailure);

    // Keychain item helpers.
    static platform::KeychainQuery itemQuery(const std::string& service, const std::string& account);
    struct ReadItem {
        platform::KeychainStatus status;
        std::optional<std::string> bytes;
    };
    static ReadItem readItem(const platform::Keychains& keychains, const std::string& service,
                             const std::string& account, bool useDataProtection);
    // Updates the item's value, or adds the item (label "Lumvane") when there is none.
    static platform::KeychainStatus saveItem(const platform::Keychains& keychains, std::string_view bytes,
                                             const std::string& service, const std::string& account,
                                             bool useDataProtection);

  private:
    struct State {
        StoredData data;
        bool usesDataProtection = true;
        // A write is queued and will take the newest data.
        bool isWriteScheduled = false;
        // The data differs from what the keychain was last given with success.
        bool isUnsaved = false;
    };

    void read();
    // Applies `change` to the data under the state lock and makes sure a write follows.
    void schedule(const std::function<void(StoredData&)>& change);
    // Takes the newest data under the lock when a write is due; none when nothing is.
    std::optional<State> takeScheduled();
    // Encodes and writes outside every lock.
    void perform(const State& taken);

    const std::string service_;
    const AccessesCodec accesses_;
    const platform::Keychains keychains_;
    DataProtectionKeychain& dataProtection_;
    const Clock& clock_;
    Write write_;

    bool isFirstLaunch_ = false;
    std::optional<LocalizedText> loadProblem_;
    StoredData initial_;
    bool isSavingBlocked_ = false;

    std::mutex stateMutex_;
    State state_;  // Guarded by stateMutex_.

    std::mutex saveFailureMutex_;
    SaveFailure saveFailure_;  // Guarded by saveFailureMutex_.

    // Last: it stops, after running what is queued, before the members its work uses go.
    std::unique_ptr<SerialQueue> writes_;
};

}  // namespace lumvane::core
