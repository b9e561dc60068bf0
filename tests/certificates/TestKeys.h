#pragma once

#include <cassert>
#include <map>
#include <mutex>

#include "platform/crypto/PrivateKey.h"

namespace lumvane::testing {

// RSA keys for tests, made once per process. 2048 bits keep the tests quick; the product makes
// 4096-bit keys.
inline const platform::PrivateKey& testKey(int index) {
    static std::mutex lock;
    static std::map<int, platform::PrivateKey> keys;
    std::scoped_lock hold(lock);
    auto found = keys.find(index);
    if (found == keys.end()) {
        auto key = platform::PrivateKey::generateRsa(2048);
        assert(key);
        found = keys.emplace(index, std::move(*key)).first;
    }
    return found->second;
}

}  // namespace lumvane::testing
