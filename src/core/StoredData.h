#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "core/ActivityFile.h"

namespace lumvane::core {

// How the store carries the access registry's part of the document without knowing its types.
// The registry hands the store its file as JSON text, and the store is made with the strict check
// of that text, so that a document whose "accesses" do not decode counts as unreadable (and is
// kept aside) exactly like one whose activity does not.
struct AccessesCodec {
    // Why `json` (one JSON value) is not a readable registry file; none when it is. The reason goes
    // to the log, so it names keys and kinds, never values. Empty: decodeStoredData accepts any
    // JSON value (the secure store refuses to be made so).
    std::function<std::optional<std::string>(std::string_view json)> check;
    // The JSON text of an empty registry file (sharing off, no accesses, no sign-ins), used when the
    // document has no "accesses".
    std::string emptyJson = "{}";
};

// The stored document: {"accesses": <registry file>, "activity": <activity log>}, written with
// sorted keys at every level and ISO 8601 dates in whole seconds. A plain value.
struct StoredData {
    std::string accessesJson = "{}";  // compact JSON text of the registry's file
    ActivityFile activity;

    // An empty document for `codec`.
    static StoredData empty(const AccessesCodec& codec);

    bool operator==(const StoredData&) const = default;
};

// Reads a document. A missing or null key gives its empty part; a present one must decode whole,
// else the text says why the document is unreadable (never quoting the document's bytes).
Result<StoredData, std::string> decodeStoredData(std::string_view bytes, const AccessesCodec& codec);

// Writes a document compactly with sorted keys; the text says why it could not be written
// (registry JSON that does not parse, texts that are not UTF-8).
Result<std::string, std::string> encodeStoredData(const StoredData& data);

}  // namespace lumvane::core
