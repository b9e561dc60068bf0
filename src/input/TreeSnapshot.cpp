/*
 * Reduces tree data to values that are easy to compare and send. signature() writes the chosen
 * fields into one byte string through the feed helpers and hashes it with SipHash under the
 * process's key. It rounds frames with roundedCoordinate, so movement too small to change a
 * rounded number leaves the signature as it was.
 */
#include "input/TreeSnapshot.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>

namespace lumvane::input {
namespace {

// SipHash-2-4 over a byte string, with a 128-bit key.
class SipHash {
  public:
    explicit SipHash(const std::array<std::uint64_t, 2>& key)
        : v0_(0x736f6d6570736575ULL ^ key[0]),
          v1_(0x646f72616e646f6dULL ^ key[1]),
          v2_(0x6c7967656e657261ULL ^ key[0]),
          v3_(0x7465646279746573ULL ^ key[1]) {}

    // Continues from the state the constructor set and changes it, so an instance is good for one
    // string; signature() builds a new one each time.
    std::uint64_t hash(const std::string& bytes) {
        // For 13 bytes, `whole` is 8: one full word is compressed, then the other 5 bytes fill the
        // low end of `last`, whose top byte holds the length, 13.
        const std::size_t whole = bytes.size() / 8 * 8;
        for (std::size_t at = 0; at < whole; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, 8);
            compress(word);
        }
        std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
        for (std::size_t at = whole; at < bytes.size(); ++at)
            last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at])) << (8 * (at - whole));
        compress(last);
        v2_ ^= 0xFF;
        for (int i = 0; i < 4; ++i)
            round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

  private:
    // `bits` must lie between 1 and 63, as a shift by 64 is undefined.
    static std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

    void round() {
        v0_ += v1_;
        v1_ = rotate(v1_, 13) ^ v0_;
        v0_ = rotate(v0_, 32);
        v2_ += v3_;
        v3_ = rotate(v3_, 16) ^ v2_;
        v0_ += v3_;
        v3_ = rotate(v3_, 21) ^ v0_;
        v2_ += v1_;
        v1_ = rotate(v1_, 17) ^ v2_;
        v2_ = rotate(v2_, 32);
    }

    void compress(std::uint64_t word) {
        v3_ ^= word;
        round();
        round();
        v0_ ^= word;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
};

// The key of the process's signatures, chosen once.
const std::array<std::uint64_t, 2>& signatureKey() {
    // A function-local static is initialised once even when several threads arrive together, so
    // they all see the same key.
    static const std::array<std::uint64_t, 2> key = [] {
        std::random_device random;
        auto word = [&random] { return (static_cast<std::uint64_t>(random()) << 32) ^ random(); };
        return std::array<std::uint64_t, 2>{word(), word()};
    }();
    return key;
}

template <typename T>
void feed(std::string& bytes, T value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof value);
}

void feedText(std::string& bytes, const std::string& text) {
    // The length goes first to keep neighbouring texts apart: "ab" then "c" would otherwise give
    // the same bytes as "a" then "bc".
    feed<std::uint64_t>(bytes, text.size());
    bytes += text;
}

void feedOptionalText(std::string& bytes, const std::optional<std::string>& text) {
    // The leading byte tells an absent text (0) from an empty one (1, then a length of zero).
    bytes.push_back(text ? 1 : 0);
    if (text)
        feedText(bytes, *text);
}

}  // namespace

std::optional<TreeElement> TreeSnapshot::focused() const {
    for (const TreeElement& element : elements) {
        if (element.isFocused)
            return element;
    }
    return std::nullopt;
}

std::int64_t TreeSnapshot::signature() const {
    std::string bytes;
    // Only an estimate to save reallocations; longer texts make the string grow.
    bytes.reserve(16 + elements.size() * 96);
    feed<std::uint32_t>(bytes, static_cast<std::uint32_t>(app.processID));
    for (const TreeElement& element : elements) {
        feed<std::uint32_t>(bytes, static_cast<std::uint32_t>(element.identity.processID));
        feed<std::uint64_t>(bytes, element.identity.objectID);
        feedText(bytes, element.role);
        feedOptionalText(bytes, element.label);
        feedOptionalText(bytes, element.value);
        for (const double coordinate :
             {element.frame.x, element.frame.y, element.frame.width, element.frame.height})
            feed<std::int64_t>(bytes, roundedCoordinate(coordinate));
    }
    return static_cast<std::int64_t>(SipHash(signatureKey()).hash(bytes));
}

std::int64_t roundedCoordinate(double x) {
    // Tested first because NaN would pass both limit checks below and converting it to an integer
    // is undefined. The limits also come before the cast, for the same reason: 2.5 gives 3, -2.5
    // gives -3 and 3e9 gives 1,000,000.
    if (!std::isfinite(x))
        return 0;
    constexpr double kLimit = 1'000'000;
    const double rounded = std::round(x);  // halves away from zero
    if (rounded > kLimit)
        return static_cast<std::int64_t>(kLimit);
    if (rounded < -kLimit)
        return static_cast<std::int64_t>(-kLimit);
    return static_cast<std::int64_t>(rounded);
}

std::string roleName(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
    std::string word = "AXUnknown";
    if (subrole && !subrole->empty())
        word = *subrole;
    else if (role && !role->empty())
        word = *role;
    // "AXButton" becomes "button". A bare "AX" leaves nothing, which is why the empty word is
    // checked again and returned as "unknown".
    if (word.starts_with("AX"))
        word.erase(0, 2);
    if (!word.empty())
        word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    return word.empty() ? "unknown" : word;
}

}  // namespace lumvane::input
