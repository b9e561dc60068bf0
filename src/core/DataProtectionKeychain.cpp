/*
 * Keeps three one-way flags and writes a note through the given callback when a call is the one
 * that flips its flag. Notes of different flags can reach the callback from several threads at
 * once.
 */
#include "core/DataProtectionKeychain.h"

namespace lumvane::core {

bool DataProtectionKeychain::Flag::isSet() const {
    std::scoped_lock lock(mutex_);
    return value_;
}

// Testing and setting share one lock hold; split apart, two threads could both see false and both
// write the note.
bool DataProtectionKeychain::Flag::set() {
    std::scoped_lock lock(mutex_);
    const bool wasSet = value_;
    value_ = true;
    return !wasSet;
}

DataProtectionKeychain::DataProtectionKeychain(WriteLog writeLog) : writeLog_(std::move(writeLog)) {}

bool DataProtectionKeychain::isEntitlementMissing() const {
    return entitlementMissing_.isSet();
}

void DataProtectionKeychain::markEntitlementMissing() {
    if (entitlementMissing_.set()) {
        writeLog_(
            "the data protection keychain needs a keychain entitlement; data and keys go to the file-based "
            "keychain");
    }
}

void DataProtectionKeychain::noteUse() {
    if (useNoted_.set())
        writeLog_("the data protection keychain holds the data and keys");
}

void DataProtectionKeychain::noteFileBasedUse() {
    if (fileBasedUseNoted_.set())
        writeLog_("the file-based keychain holds the data");
}

}  // namespace lumvane::core
