#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/Bytes.h"

namespace lumvane::core {

// Bounds-checked reads of unsigned integers at offsets into borrowed bytes: a read that does not
// lie wholly inside the bytes fails instead of reading. A plain view; the bytes must outlive it.
class ByteReader {
  public:
    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    // `count` bytes (1 to 8) at `at`, least significant first; nothing when they do not fit.
    std::optional<std::uint64_t> littleEndian(std::size_t at, std::size_t count) const;
    // The same, most significant first.
    std::optional<std::uint64_t> bigEndian(std::size_t at, std::size_t count) const;

    std::optional<std::uint8_t> u8(std::size_t at) const;
    std::optional<std::uint16_t> u16le(std::size_t at) const;
    std::optional<std::uint32_t> u32le(std::size_t at) const;
    std::optional<std::uint64_t> u64le(std::size_t at) const { return littleEndian(at, 8); }

  private:
    // Whether `count` bytes (1 to 8) at `at` lie inside.
    bool fits(std::size_t at, std::size_t count) const;

    ByteView bytes_;
};

}  // namespace lumvane::core
