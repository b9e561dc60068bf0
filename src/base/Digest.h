#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumvane::core {

// Message digests (OpenSSL). Thread-safe, never fail.
std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 48> sha384(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, 20> sha1(std::string_view text);
std::array<std::uint8_t, 32> sha256(std::string_view text);

// `count` bytes from the system's cryptographic random source (OpenSSL RAND_bytes); none only when
// the source fails, which callers treat as fatal for secrets.
std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t count);

// Compares two byte strings in time that depends only on their lengths, never on where they differ.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace lumvane::core
