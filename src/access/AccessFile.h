#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "access/Access.h"
#include "base/Result.h"

namespace lumvane::access {

// One browser's sign-in: the stored side of a sign-in cookie. Only the hash of the cookie secret
// is kept. A plain value.
struct SignIn {
    std::string hash;  // base64url SHA-256 of the cookie secret
    Uuid accessID;
    std::string browserID;  // the browser's identity, kept across sign-ins
    bool isAgent = false;

    bool operator==(const SignIn&) const = default;
};

// The stored registry: the "accesses" value of the stored document. A plain value.
struct AccessFile {
    bool isSharing = false;
    std::vector<Access> accesses;  // in creation order
    std::vector<SignIn> signIns;   // oldest first

    bool operator==(const AccessFile&) const = default;
};

// The first access with `id`, or null. The pointer lives as long as the file is unchanged.
const Access* accessWithID(const AccessFile& file, const Uuid& id);
Access* accessWithID(AccessFile& file, const Uuid& id);

// The file as compact JSON with sorted keys, ISO 8601 dates and upper-case UUIDs; optional fields
// are left out when absent.
std::string encodeAccessFile(const AccessFile& file);

// Reads the JSON text strictly: a missing required key, a value of the wrong type, an unknown
// access type or a bad element fails the whole file (with a description for the log); unknown
// keys are ignored and null reads as a missing optional value.
core::Result<AccessFile, std::string> decodeAccessFile(std::string_view json);

}  // namespace lumvane::access
