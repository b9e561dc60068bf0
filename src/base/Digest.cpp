/*
 * Wraps OpenSSL's one-shot digests and random source, and compares byte strings without stopping
 * early. The text overloads view their characters as bytes and hand over to the byte versions, so
 * both give the same digest.
 */
#include "base/Digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace lumvane::core {
namespace {

// `N` must equal the output size of `type`: OpenSSL writes the full digest into `out` without
// being told its size.
template <size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* type, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, type, nullptr);
    return out;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> bytes) {
    return digest<20>(EVP_sha1(), bytes);
}
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    return digest<32>(EVP_sha256(), bytes);
}
std::array<std::uint8_t, 48> sha384(std::span<const std::uint8_t> bytes) {
    return digest<48>(EVP_sha384(), bytes);
}
std::array<std::uint8_t, 20> sha1(std::string_view text) {
    return sha1(bytesOf(text));
}
std::array<std::uint8_t, 32> sha256(std::string_view text) {
    return sha256(bytesOf(text));
}

std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // A count of zero skips the source and gives an empty vector, not a failure.
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        return std::nullopt;
    return bytes;
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size())
        return false;
    // Eight bytes at a time: the registry compares a secret with every stored one on each request.
    std::uint64_t difference = 0;
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        // Copying instead of casting the pointer keeps the read valid at any alignment.
        std::memcpy(&left, a.data() + i, 8);
        std::memcpy(&right, b.data() + i, 8);
        // Differences pile up in one word and are tested only after the last byte, so an early
        // mismatch takes as long as a late one.
        difference |= left ^ right;
    }
    // The up to 7 bytes left after the whole words.
    for (; i < a.size(); ++i)
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace lumvane::core
