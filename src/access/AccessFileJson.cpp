/*
 * Turns the stored registry into JSON and back. Reading starts at accessFileFromJson, goes through
 * readList to one reader per element, and from there to small typed readers that check each value.
 * A path such as "accesses[2].token" is passed down all the way, so a failure can say where it
 * happened. The first failure throws Unreadable, which ends the reading and becomes the returned
 * error, so a caller gets a whole file or none. Writing mirrors the same keys, and a key added on
 * one side must be added on the other.
 */
#include "access/AccessFileJson.h"

#include <nlohmann/json.hpp>

#include "core/IsoDate.h"

namespace lumvane::access {

using nlohmann::json;

namespace {

// Reading fails by throwing this inside the reader; the one catch turns it into the error value.
struct Unreadable {
    std::string description;
};

// Being noreturn, it lets callers use a value right after their check without an else branch. The
// messages name the place and the expected form but not the value found, which keeps tokens and
// hashes out of the log.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw Unreadable{path + ": " + what};
}

// The value under `key`, or null when it is missing or null.
const json* present(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// A null value counts as missing here too, because the lookup goes through present. The reference
// points into `object` and is valid only as long as that is.
const json& required(const json& object, const char* key, const std::string& path) {
    const json* value = present(object, key);
    if (!value)
        fail(path, std::string("\"") + key + "\" is missing");
    return *value;
}

std::string text(const json& value, const std::string& path) {
    if (!value.is_string())
        fail(path, "expected a string");
    return value.get<std::string>();
}

bool boolean(const json& value, const std::string& path) {
    if (!value.is_boolean())
        fail(path, "expected a Boolean");
    return value.get<bool>();
}

Uuid uuid(const json& value, const std::string& path) {
    auto id = Uuid::parse(text(value, path));
    if (!id)
        fail(path, "not a UUID");
    return *id;
}

core::WallTime date(const json& value, const std::string& path) {
    auto when = core::parseIsoDate(text(value, path));
    if (!when)
        fail(path, "not an ISO 8601 date");
    return *when;
}

bool optionalBoolean(const json& object, const char* key, const std::string& path) {
    const json* value = present(object, key);
    return value ? boolean(*value, path + "." + key) : false;
}

// T has to be named at the call, since it cannot be deduced from the arguments. `read` is one of
// the typed readers above, which share the same two parameters; a value that is present but wrong
// still fails the file.
template <typename T, typename Read>
std::optional<T> optionalValue(const json& object, const char* key, const std::string& path, Read read) {
    const json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return read(*value, path + "." + key);
}

Access readAccess(const json& object, const std::string& path) {
    if (!object.is_object())
        fail(path, "expected an object");
    Access access;
    access.id = uuid(required(object, "id", path), path + ".id");
    access.name = text(required(object, "name", path), path + ".name");
    access.token = text(required(object, "token", path), path + ".token");
    access.lastUsed = optionalValue<core::WallTime>(object, "lastUsed", path, date);
    access.expiresAt = optionalValue<core::WallTime>(object, "expiresAt", path, date);
    access.isLocal = optionalBoolean(object, "isLocal", path);
    access.isGuest = optionalBoolean(object, "isGuest", path);
    if (const json* type = present(object, "accessType")) {
        auto known = accessTypeFromText(text(*type, path + ".accessType"));
        if (!known)
            fail(path + ".accessType", "not an access type");
        access.accessType = *known;
    } else {
        // Without a stored type a local access may control and the others may only view. This
        // relies on isLocal having been read above; read later, it would still be false here and a
        // local access would come out as view only.
        access.accessType = access.isLocal ? AccessType::control : AccessType::viewOnly;
    }
    access.simulatorID = optionalValue<std::string>(object, "simulatorID", path, text);
    access.followsAccessID = optionalValue<Uuid>(object, "followsAccessID", path, uuid);
    access.isPaused = optionalBoolean(object, "isPaused", path);
    return access;
}

// All four fields are required, and isAgent has no default, unlike the Booleans of an access.
SignIn readSignIn(const json& object, const std::string& path) {
    if (!object.is_object())
        fail(path, "expected an object");
    return SignIn{
        .hash = text(required(object, "hash", path), path + ".hash"),
        .accessID = uuid(required(object, "accessID", path), path + ".accessID"),
        .browserID = text(required(object, "browserID", path), path + ".browserID"),
        .isAgent = boolean(required(object, "isAgent", path), path + ".isAgent"),
    };
}

// A missing list reads as empty, but one bad element fails everything. The path is built from the
// key and index: a number as the token of the third access gives "accesses[2].token: expected a
// string", while a missing token gives "accesses[2]: "token" is missing".
template <typename T, typename Read>
std::vector<T> readList(const json& object, const char* key, Read read) {
    const json* list = present(object, key);
    if (!list)
        return {};
    if (!list->is_array())
        fail(key, "expected an array");
    std::vector<T> items;
    items.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        items.push_back(read((*list)[i], std::string(key) + "[" + std::to_string(i) + "]"));
    }
    return items;
}

// The three Booleans and the access type are written even at their defaults, so the reader's
// fallback for a missing type does not apply to files written here.
json accessToJson(const Access& access) {
    json object = json::object();
    object["id"] = access.id.text();
    object["name"] = access.name;
    object["token"] = access.token;
    if (access.lastUsed)
        object["lastUsed"] = core::isoDateText(*access.lastUsed);
    if (access.expiresAt)
        object["expiresAt"] = core::isoDateText(*access.expiresAt);
    object["isLocal"] = access.isLocal;
    object["isGuest"] = access.isGuest;
    object["accessType"] = accessTypeText(access.accessType);
    if (access.simulatorID)
        object["simulatorID"] = *access.simulatorID;
    if (access.followsAccessID)
        object["followsAccessID"] = access.followsAccessID->text();
    object["isPaused"] = access.isPaused;
    return object;
}

json signInToJson(const SignIn& signIn) {
    return json{{"hash", signIn.hash},
                {"accessID", signIn.accessID.text()},
                {"browserID", signIn.browserID},
                {"isAgent", signIn.isAgent}};
}

}  // namespace

json accessFileToJson(const AccessFile& file) {
    // An explicit array makes an empty list come out as [] and not as null, which is what a
    // default JSON value would be.
    json accesses = json::array();
    for (const Access& access : file.accesses)
        accesses.push_back(accessToJson(access));
    json signIns = json::array();
    for (const SignIn& signIn : file.signIns)
        signIns.push_back(signInToJson(signIn));
    return json{
        {"isSharing", file.isSharing}, {"accesses", std::move(accesses)}, {"signIns", std::move(signIns)}};
}

core::Result<AccessFile, std::string> accessFileFromJson(const json& value) {
    try {
        if (!value.is_object())
            fail("accesses", "expected an object");
        AccessFile file;
        if (const json* sharing = present(value, "isSharing"))
            file.isSharing = boolean(*sharing, "isSharing");
        file.accesses = readList<Access>(value, "accesses", readAccess);
        file.signIns = readList<SignIn>(value, "signIns", readSignIn);
        return file;
    } catch (const Unreadable& unreadable) {
        return core::Failure(unreadable.description);
    }
}

std::string encodeAccessFile(const AccessFile& file) {
    // Every text here is valid UTF-8 (names come from the owner's windows and agents' JSON), but
    // a bad byte must not end the program: it is replaced rather than thrown.
    return accessFileToJson(file).dump(-1, ' ', false, json::error_handler_t::replace);
}

core::Result<AccessFile, std::string> decodeAccessFile(std::string_view text) {
    // The last argument turns off exceptions, so bad syntax comes back as a discarded value. Empty
    // text takes this path too.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        return core::Failure(std::string("not JSON"));
    return accessFileFromJson(value);
}

const Access* accessWithID(const AccessFile& file, const Uuid& id) {
    for (const Access& access : file.accesses) {
        if (access.id == id)
            return &access;
    }
    return nullptr;
}

// The cast to const picks the overload above; without it this function would call itself forever.
// Casting const away again is allowed because the caller's file is not const.
Access* accessWithID(AccessFile& file, const Uuid& id) {
    return const_cast<Access*>(accessWithID(static_cast<const AccessFile&>(file), id));
}

}  // namespace lumvane::access
