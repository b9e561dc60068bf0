#include "core/SecureStore.h"

#include <cstdlib>
#include <future>

#include "base/Log.h"
#include "core/IsoDate.h"
#include "texts/CoreTexts.h"

namespace lumvane::core {
namespace {

using platform::KeychainStatus;

constexpr const char* kAccount = "data";
constexpr const char* kBackupPrefix = "unreadable-";
constexpr const char* kItemLabel = "Lumvane";

bool isAbsence(KeychainStatus status) {
    return status == platform::kKeychainItemNotFound || status == platform::kKeychainMissingEntitlement;
}

}  // namespace

SecureStore::SecureStore(platform::Keychains keychains, DataProtectionKeychain& record,
                         AccessesCodec accesses, Options options)
    : service_(std::move(options.service)),
      accesses_(std::move(accesses)),
      keychains_(std::move(keychains)),
      dataProtection_(record),
      clock_(options.clock ? *options.clock : Clock::system()),
      write_(std::move(options.write)),
      initial_(StoredData::empty(accesses_)) {
    if (!accesses_.check) {
        // Without the registry's reading, unreadable accesses would pass as data and the next
        // write would replace them: never start so.
        log("the secure store was made without the accesses' reading");
        std::abort();
    }
    if (!write_) {
        write_ = [this](std::string_view document, bool useDataProtection) {
            return saveItem(keychains_, document, service_, kAccount, useDataProtection);
        };
    }
    read();
    writes_ = std::make_unique<SerialQueue>("com.kestaron.Lumvane.keychain");
}

SecureStore::SecureStore(platform::Keychains keychains, DataProtectionKeychain& record,
                         AccessesCodec accesses)
    : SecureStore(std::move(keychains), record, std::move(accesses), Options{}) {}

SecureStore::~SecureStore() {
    writes_.reset();
}

void SecureStore::read() {
    const auto first = readItem(keychains_, service_, kAccount, true);
    const KeychainStatus s1 = first.status;
    std::optional<std::string> bytes;
    KeychainStatus s2 = platform::kKeychainItemNotFound;
    bool usesDataProtection = true;
    const auto noteDataProtectionUse = [&] {
        if (!dataProtection_.isEntitlementMissing())
            dataProtection_.noteUse();
    };
    if (s1 == platform::kKeychainSuccess) {
        noteDataProtectionUse();
        bytes = first.bytes;
    } else if (s1 == platform::kKeychainInteractionNotAllowed) {
        // The protected keychain is locked or does not answer now: the data may well be there, and
        // the file keychain may hold an older copy. Neither is read nor written in this run, so the
        // two never diverge; the owner is told the accesses could not be read.
    } else {
        if (s1 == platform::kKeychainMissingEntitlement)
            dataProtection_.markEntitlementMissing();
        auto second = readItem(keychains_, service_, kAccount, false);
        s2 = second.status;
        if (s2 == platform::kKeychainSuccess) {
            if (s1 != platform::kKeychainMissingEntitlement)
                dataProtection_.noteFileBasedUse();
            usesDataProtection = false;
            bytes = std::move(second.bytes);
        } else if (s1 == platform::kKeychainItemNotFound) {
            noteDataProtectionUse();
        }
    }
    isFirstLaunch_ = s1 != platform::kKeychainSuccess && s2 != platform::kKeychainSuccess && isAbsence(s1) &&
                     isAbsence(s2);
    // Chosen once for the run: the file keychain when the data is there or the protected keychain
    // cannot be used at all.
    state_.usesDataProtection = usesDataProtection && !dataProtection_.isEntitlementMissing();

    if (!bytes) {
        if (!isFirstLaunch_) {
            log("could not read the keychain: status " + std::to_string(s1) + " and " + std::to_string(s2));
            loadProblem_ = LocalizedText{"access_registry_msg_could_not_read_accesses_not_saving", {}};
            isSavingBlocked_ = true;
        }
        state_.data = initial_;
        return;
    }
    auto decoded = decodeStoredData(*bytes, accesses_);
    if (decoded) {
        initial_ = std::move(*decoded);
        state_.data = initial_;
        return;
    }
    // The bytes are kept exactly as read, in the keychain they came from, before anything else.
    const std::string backup = kBackupPrefix + std::to_string(unixSeconds(clock_.now()));
    const bool kept =
        saveItem(keychains_, *bytes, service_, backup, usesDataProtection) == platform::kKeychainSuccess;
    log("could not read the stored data: " + decoded.error() + (kept ? "; kept as " + backup : ""));
    if (kept) {
        loadProblem_ = texts::access_registry_msg_could_not_read_accesses(backup);
    } else {
        loadProblem_ = LocalizedText{"access_registry_msg_could_not_read_accesses_not_saving", {}};
        isSavingBlocked_ = true;
    }
    state_.data = initial_;
}

void SecureStore::scheduleWrite(std::string accessesJson) {
    schedule([&](StoredData& data) { data.accessesJson = std::move(accessesJson); });
}

void SecureStore::scheduleActivityWrite(ActivityFile activity) {
    schedule([&](StoredData& data) { data.activity = std::move(activity); });
}

void SecureStore::schedule(const std::function<void(StoredData&)>& change) {
    if (isSavingBlocked_)
        return;
    bool wasScheduled = false;
    {
        std::scoped_lock lock(stateMutex_);
        change(state_.data);
        state_.isUnsaved = true;
        wasScheduled = std::exchange(state_.isWriteScheduled, true);
    }
    // The write already queued takes the newest data when it runs.
    if (wasScheduled)
        return;
    writes_->post([this] {
        if (auto taken = takeScheduled())
            perform(*taken);
    });
}

std::optional<SecureStore::State> SecureStore::takeScheduled() {
    std::scoped_lock lock(stateMutex_);
    state_.isWriteScheduled = false;
    // A flush that ran meanwhile may already have written what was scheduled.
    if (!state_.isUnsaved)
        return std::nullopt;
    state_.isUnsaved = false;
    return state_;
}

void SecureStore::perform(const State& taken) {
    auto document = encodeStoredData(taken.data);
    if (!document) {
        log("could not encode the data: " + document.error());
        return;
    }
    // The keychain that holds the data was chosen when the store was made and stays for the run:
    // one that cannot be used now (locked, or its service gone) makes a failed write whose data
    // stays due, never a second copy in the other keychain that a later run would not read.
    const KeychainStatus status = write_(*document, taken.usesDataProtection);
    if (status == platform::kKeychainSuccess)
        return;
    {
        // The newest data stays due: the next change or flush writes it again, in the same keychain,
        // once the keychain takes it (a locked keyring is unlocked again).
        std::scoped_lock lock(stateMutex_);
        state_.isUnsaved = true;
    }
    log("could not save the data in the keychain: status " + std::to_string(status));
    SaveFailure saveFailure;
    {
        std::scoped_lock lock(saveFailureMutex_);
        saveFailure = saveFailure_;
    }
    if (saveFailure)
        saveFailure(status);
}

bool SecureStore::flush(std::chrono::duration<double> timeout) {
    if (isSavingBlocked_)
        return true;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    const bool queued = writes_->post([this, done] {
        if (auto taken = takeScheduled())
            perform(*taken);
        done->set_value();
    });
    if (!queued)
        return false;
    return finished.wait_for(timeout) == std::future_status::ready;
}

void SecureStore::setSaveFailure(SaveFailure saveFailure) {
    std::scoped_lock lock(saveFailureMutex_);
    saveFailure_ = std::move(saveFailure);
}

platform::KeychainQuery SecureStore::itemQuery(const std::string& service, const std::string& account) {
    return platform::KeychainQuery::password(service, account);
}

SecureStore::ReadItem SecureStore::readItem(const platform::Keychains& keychains, const std::string& service,
                                            const std::string& account, bool useDataProtection) {
    auto found = keychains.pick(useDataProtection).find(itemQuery(service, account));
    if (found.status != platform::kKeychainSuccess || !found.item)
        return {found.status, std::nullopt};
    return {found.status, std::string(found.item->value.begin(), found.item->value.end())};
}

KeychainStatus SecureStore::saveItem(const platform::Keychains& keychains, std::string_view bytes,
                                     const std::string& service, const std::string& account,
                                     bool useDataProtection) {
    auto& keychain = keychains.pick(useDataProtection);
    const Bytes value(bytes.begin(), bytes.end());
    const auto updated = keychain.update(itemQuery(service, account), value);
    if (updated != platform::kKeychainItemNotFound)
        return updated;
    platform::KeychainItem item;
    item.service = service;
    item.account = account;
    item.label = kItemLabel;
    item.value = value;
    return keychain.add(item);
}

}  // namespace lumvane::core
