/*
 * Assembles integers byte by byte from a borrowed view, so neither the host's byte order nor the
 * offset's alignment matters. The fixed-width reads go through the general ones, which check the
 * range before touching a byte.
 */
#include "base/ByteReader.h"

namespace lumvane::core {

bool ByteReader::fits(std::size_t at, std::size_t count) const {
    // Compares by subtraction, after `at` is known to be inside, because `at + count` could wrap
    // for a huge offset. Of 10 bytes, 4 at offset 8 fail, as 2 remain.
    return count >= 1 && count <= 8 && at <= bytes_.size() && bytes_.size() - at >= count;
}

std::optional<std::uint64_t> ByteReader::littleEndian(std::size_t at, std::size_t count) const {
    if (!fits(at, count))
        return std::nullopt;
    std::uint64_t value = 0;
    // Starts at the highest byte, so 34 12 reads as 0x1234.
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | bytes_[at + i];
    return value;
}

std::optional<std::uint64_t> ByteReader::bigEndian(std::size_t at, std::size_t count) const {
    if (!fits(at, count))
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes_[at + i];
    return value;
}

std::optional<std::uint8_t> ByteReader::u8(std::size_t at) const {
    const auto value = littleEndian(at, 1);
    return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

std::optional<std::uint16_t> ByteReader::u16le(std::size_t at) const {
    const auto value = littleEndian(at, 2);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> ByteReader::u32le(std::size_t at) const {
    const auto value = littleEndian(at, 4);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

}  // namespace lumvane::core
