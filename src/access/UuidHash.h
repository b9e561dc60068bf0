#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Uuid.h"

namespace lumvane::access {

using core::Uuid;

// Hashes a UUID for the registry's unordered tables; its bytes are random already.
struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, id.bytes.data(), 8);
        std::memcpy(&b, id.bytes.data() + 8, 8);
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};

}  // namespace lumvane::access
