#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Bytes.h"
#include "base/Result.h"
#include "platform/updater/UpdateEngine.h"

namespace lumvane::platform {

// Why a feed or a package was refused.
enum class UpdateFeedError {
    unreadable,       // the feed or the package could not be fetched
    malformed,        // the feed is not a JSON object with the fields below, in their forms
    badSignature,     // the feed's signature is not the distributor's key's over its fields
    packageMismatch,  // the package's SHA-256 is not the one the feed names
};
const char* describe(UpdateFeedError error);

// The signed update feed: one JSON object
//   {"version": "1.4", "build": "140", "notes": "…", "url": "https://…/lumvane_1.4.deb",
//    "sha256": "<64 hex digits>", "ed25519": "<base64 of the 64-byte signature>"}
// whose Ed25519 signature covers the UTF-8 text
//   version "\n" build "\n" url "\n" sha256 "\n" notes
// The signature covers the package's hash, so a package whose hash matches is the distributor's.
// Pure functions; thread-safe.
struct UpdateFeed {
    // Feeds larger than this are refused before they are read.
    static constexpr std::size_t kMaxFeedBytes = 1 << 20;

    // The message a distributor signs for these fields.
    static std::string signedMessage(const UpdateItem& item);
    // The item of a feed whose signature `publicKey` (the raw 32-byte Ed25519 key) verifies.
    // malformed for anything but the form above (a build is 1 to 18 decimal digits; version and url
    // hold no line break); badSignature when the signature does not verify.
    static core::Result<UpdateItem, UpdateFeedError> parse(std::string_view feed,
                                                           std::span<const std::uint8_t> publicKey);
    // packageMismatch unless the package's SHA-256 is the item's.
    static core::Status<UpdateFeedError> verifyPackage(const UpdateItem& item,
                                                       std::span<const std::uint8_t> package);
    // Whether `signature` is `publicKey`'s Ed25519 signature of `message`; false for a key or a
    // signature of the wrong size.
    static bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::string_view message,
                              std::span<const std::uint8_t> signature);
    // The build as a number; none unless it is 1 to 18 decimal digits.
    static std::optional<std::int64_t> buildNumber(std::string_view build);
};

}  // namespace lumvane::platform
