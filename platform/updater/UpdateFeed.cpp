/*
 * Turns feed text into an UpdateItem only if its Ed25519 signature fits, and later ties the
 * package to that item by its SHA-256. parse() checks the form of the fields, rebuilds the signed
 * text from them and verifies it. verifyPackage() then needs no key, since the hash it compares
 * with was part of that text.
 */
#include "platform/updater/UpdateFeed.h"

#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Digest.h"
#include "base/Handles.h"

namespace lumvane::platform {

namespace {

constexpr std::size_t kEd25519KeyBytes = 32;
constexpr std::size_t kEd25519SignatureBytes = 64;

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

// A SHA-256 is 32 bytes, hence 64 digits. Capitals are refused because verifyPackage() compares
// this text directly with the output of lowerHex().
bool isLowerHexDigest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::optional<std::string> stringField(const nlohmann::json& feed, const char* key) {
    const auto field = feed.find(key);
    // The type is tested first because get() would throw on a number or null.
    if (field == feed.end() || !field->is_string())
        return std::nullopt;
    return field->get<std::string>();
}

}  // namespace

const char* describe(UpdateFeedError error) {
    switch (error) {
        case UpdateFeedError::unreadable:
            return "unreadable";
        case UpdateFeedError::malformed:
            return "malformed feed";
        case UpdateFeedError::badSignature:
            return "bad signature";
        case UpdateFeedError::packageMismatch:
            return "package does not match its feed";
    }
    return "?";
}

// The signer has to join the same fields in the same order. The notes come last as the one field
// that may hold line breaks; further up, a break could move text from one field into the next
// under the same signature.
std::string UpdateFeed::signedMessage(const UpdateItem& item) {
    return item.displayVersion + "\n" + item.version + "\n" + item.url + "\n" + item.sha256 + "\n" +
           item.notes;
}

std::optional<std::int64_t> UpdateFeed::buildNumber(std::string_view build) {
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the loop below
    // cannot overflow. Signs and spaces are refused. "142" is built up as 1, 14, 142.
    if (build.empty() || build.size() > 18 || build.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t number = 0;
    for (const char digit : build)
        number = number * 10 + (digit - '0');
    return number;
}

core::Result<UpdateItem, UpdateFeedError> UpdateFeed::parse(std::string_view feed,
                                                            std::span<const std::uint8_t> publicKey) {
    if (feed.size() > kMaxFeedBytes)
        return core::Failure(UpdateFeedError::malformed);
    // The last argument turns exceptions off: text that is not JSON comes back as a discarded
    // value.
    const auto json = nlohmann::json::parse(feed, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return core::Failure(UpdateFeedError::malformed);
    const auto version = stringField(json, "version");
    const auto build = stringField(json, "build");
    const auto notes = stringField(json, "notes");
    const auto url = stringField(json, "url");
    const auto sha256 = stringField(json, "sha256");
    const auto signatureText = stringField(json, "ed25519");
    if (!version || !build || !notes || !url || !sha256 || !signatureText)
        return core::Failure(UpdateFeedError::malformed);
    const auto signature = core::base64Decode(*signatureText);
    if (version->empty() || hasLineBreak(*version) || !buildNumber(*build) || url->empty() ||
        hasLineBreak(*url) || !isLowerHexDigest(*sha256) || !signature)
        return core::Failure(UpdateFeedError::malformed);
    // The feed's "version" becomes displayVersion and its "build" becomes version. All five are
    // strings, so the compiler would not notice a swapped order.
    UpdateItem item{*version, *build, *notes, *url, *sha256};
    if (!verifyEd25519(publicKey, signedMessage(item), *signature))
        return core::Failure(UpdateFeedError::badSignature);
    return item;
}

core::Status<UpdateFeedError> UpdateFeed::verifyPackage(const UpdateItem& item,
                                                        std::span<const std::uint8_t> package) {
    if (lowerHex(core::sha256(package)) != item.sha256)
        return core::Failure(UpdateFeedError::packageMismatch);
    return core::Done{};
}

bool UpdateFeed::verifyEd25519(std::span<const std::uint8_t> publicKey, std::string_view message,
                               std::span<const std::uint8_t> signature) {
    if (publicKey.size() != kEd25519KeyBytes || signature.size() != kEd25519SignatureBytes)
        return false;
    const core::Owned<EVP_PKEY, EVP_PKEY_free> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    const core::Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    // No digest is named, as Ed25519 does its own hashing, and the message has to be given whole
    // in one call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; other failures can give a negative value, which would count as true
    // without the comparison.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace lumvane::platform
