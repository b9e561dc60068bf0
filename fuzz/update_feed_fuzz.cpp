// Feeds arbitrary bytes, as an update server may answer, to the reader of the signed update feed.
// Then the same fields, signed with the fuzzer's own key, must read as exactly those fields or be
// refused for their form: what the reader accepts is what was signed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/updater/UpdateFeed.h"
#include "support/UpdateFeedSigner.h"

namespace {

void expect(bool condition) {
    if (!condition)
        std::abort();
}

std::string stringOr(const nlohmann::json& feed, const char* key) {
    const auto field = feed.find(key);
    return field != feed.end() && field->is_string() ? field->get<std::string>() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lumvane::platform::UpdateFeed;
    static const lumvane::testing::UpdateFeedSigner signer;
    static const auto key = signer.publicKey();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)UpdateFeed::parse(bytes, key);

    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return 0;
    const lumvane::platform::UpdateItem item{stringOr(json, "version"), stringOr(json, "build"),
                                             stringOr(json, "notes"), stringOr(json, "url"),
                                             stringOr(json, "sha256")};
    const auto signedFeed = UpdateFeed::parse(signer.feed(item), key);
    expect(signedFeed.ok() ? *signedFeed == item
                           : signedFeed.error() == lumvane::platform::UpdateFeedError::malformed);
    return 0;
}
