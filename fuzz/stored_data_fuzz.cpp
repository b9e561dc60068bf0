// Feeds arbitrary bytes, as the keychain may hand them back, to the reader of the stored document
// with the registry's strict reading of its accesses. A document that reads must be written again
// and read back as itself: what the store accepts it can also keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "access/CoreServices.h"
#include "core/StoredData.h"

namespace {

void expect(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const lumvane::core::AccessesCodec codec = lumvane::access::accessesCodec();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = lumvane::core::decodeStoredData(bytes, codec);
    if (!decoded)
        return 0;
    const auto encoded = lumvane::core::encodeStoredData(*decoded);
    expect(encoded.ok());
    const auto again = lumvane::core::decodeStoredData(*encoded, codec);
    expect(again.ok() && *again == *decoded);
    return 0;
}
