#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base64.h"
#include "base/Digest.h"

namespace lumvane::access {

// A new secret (access token, cookie secret, browser identity): 32 bytes from the cryptographic
// random source as 43 characters of base64url. None when the source fails. Thread-safe.
std::optional<std::string> makeSecret();

// The stored form of a cookie secret: base64url SHA-256 of its UTF-8 bytes (43 characters).
std::string signInHash(std::string_view secret);

// The last element whose `field` equals `value`, comparing every element in constant time, so
// the time taken tells nothing about where or how closely a guess matched; null when none does.
template <typename Items, typename Field>
const typename Items::value_type* findBySecret(const Items& items, Field field, std::string_view value) {
    const typename Items::value_type* match = nullptr;
    for (const auto& item : items) {
        const std::string& candidate = item.*field;
        // Branch-free selection is not needed: which element matched is not secret, only how
        // much of it matched.
        if (core::constantTimeEqual(core::asBytes(candidate), core::asBytes(value)))
            match = &item;
    }
    return match;
}

}  // namespace lumvane::access
