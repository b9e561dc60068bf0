/*
 * Keeps items in a vector in the order of adding, using the shared identity and matching rules.
 * Each method holds the mutex for its whole run, so the duplicate check in add and the append
 * after it are one step.
 */
#include "platform/keychain/MemoryKeychain.h"

#include <algorithm>

namespace lumvane::platform {

KeychainFound MemoryKeychain::find(const KeychainQuery& query) {
    std::scoped_lock lock(mutex_);
    for (const auto& item : items_) {
        if (query.matches(item))
            return {kKeychainSuccess, item};
    }
    return {kKeychainItemNotFound, std::nullopt};
}

KeychainStatus MemoryKeychain::add(const KeychainItem& item) {
    std::scoped_lock lock(mutex_);
    const auto identity = item.identity();
    for (const auto& stored : items_) {
        if (stored.identity() == identity)
            return kKeychainDuplicateItem;
    }
    items_.push_back(item);
    return kKeychainSuccess;
}

KeychainStatus MemoryKeychain::update(const KeychainQuery& query, const core::Bytes& value) {
    std::scoped_lock lock(mutex_);
    bool found = false;
    // Values change in place, so an updated item keeps its position.
    for (auto& item : items_) {
        if (!query.matches(item))
            continue;
        item.value = value;
        found = true;
    }
    return found ? kKeychainSuccess : kKeychainItemNotFound;
}

KeychainStatus MemoryKeychain::remove(const KeychainQuery& query) {
    std::scoped_lock lock(mutex_);
    // The count of erased items tells a removal from a query that matched nothing.
    const auto removed = std::erase_if(items_, [&](const KeychainItem& item) { return query.matches(item); });
    return removed > 0 ? kKeychainSuccess : kKeychainItemNotFound;
}

std::vector<KeychainItem> MemoryKeychain::items() const {
    std::scoped_lock lock(mutex_);
    // The copy is made under the lock, so later changes do not reach it.
    return items_;
}

}  // namespace lumvane::platform
