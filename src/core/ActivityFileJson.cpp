/*
 * Converts the activity log to and from its JSON form. Reading goes from activityFromJson through
 * one reader per record type down to small checked accessors, and the first value that does not
 * fit throws StoredFormError, so the caller gets a whole log or none. Writing mirrors this without
 * checks. Both directions keep the order of the lists, on which the log's oldest-first rule
 * depends.
 */
#include "core/ActivityFileJson.h"

#include "core/IsoDate.h"

namespace lumvane::core {
namespace {

using Json = nlohmann::json;

// A stored null counts as missing. The reference points into `object`, so it is valid only while
// the caller's document lives.
const Json& required(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        throw StoredFormError(std::string("no value for \"") + key + "\"");
    return *found;
}

// Gives nullptr both for an absent key and for a stored null, so callers need one test.
const Json* optional(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Needed before the keys are looked up: find on a value that is no object returns end(), so a list
// or a number would otherwise be reported as a missing key.
const Json& objectAt(const Json& json, const char* what) {
    if (!json.is_object())
        throw StoredFormError(std::string(what) + " is not an object");
    return json;
}

// The value has already been looked up; `key` serves only the error message.
std::string text(const Json& json, const char* key) {
    if (!json.is_string())
        throw StoredFormError(std::string("\"") + key + "\" is not a string");
    return json.get<std::string>();
}

// A value that is no string fails inside text, and a string that parseIsoDate rejects fails here,
// so the two messages differ.
WallTime date(const Json& json, const char* key) {
    auto parsed = parseIsoDate(text(json, key));
    if (!parsed)
        throw StoredFormError(std::string("\"") + key + "\" is not an ISO 8601 date");
    return *parsed;
}

Uuid uuid(const Json& json, const char* key) {
    auto parsed = Uuid::parse(text(json, key));
    if (!parsed)
        throw StoredFormError(std::string("\"") + key + "\" is not a UUID");
    return *parsed;
}

Device deviceFromJson(const Json& json) {
    objectAt(json, "a device");
    return {text(required(json, "browser"), "browser"), text(required(json, "address"), "address")};
}

// The single key names the case, as in {"expired": {}} or {"inUse": {"from": {...}}}.
RejectionReason reasonFromJson(const Json& json) {
    objectAt(json, "a reason");
    const Json* inUse = optional(json, "inUse");
    const Json* expired = optional(json, "expired");
    const Json* unknownToken = optional(json, "unknownToken");
    // Counts the known keys that hold a value: {"expired": {}, "inUse": null} counts 1 and passes,
    // while {} counts 0 and {"expired": {}, "unknownToken": {}} counts 2, and both throw.
    if ((inUse ? 1 : 0) + (expired ? 1 : 0) + (unknownToken ? 1 : 0) != 1) {
        throw StoredFormError("Invalid number of keys found, expected one.");
    }
    if (expired) {
        objectAt(*expired, "\"expired\"");
        return RejectionReason::expired();
    }
    if (unknownToken) {
        objectAt(*unknownToken, "\"unknownToken\"");
        return RejectionReason::unknownToken();
    }
    // Exactly one pointer is set and the other two cases have returned, so inUse is not null here.
    objectAt(*inUse, "\"inUse\"");
    return RejectionReason::inUse(deviceFromJson(required(*inUse, "from")));
}

Json reasonToJson(const RejectionReason& reason) {
    if (reason.kind == RejectionReason::Kind::inUse) {
        return {{"inUse", {{"from", {{"address", reason.from.address}, {"browser", reason.from.browser}}}}}};
    }
    // The value must be an object, even an empty one, because reasonFromJson refuses anything else
    // under the key.
    return {{reason.caseName(), Json::object()}};
}

SessionRecord sessionFromJson(const Json& json) {
    objectAt(json, "a session");
    SessionRecord session;
    session.id = uuid(required(json, "id"), "id");
    session.accessID = uuid(required(json, "accessID"), "accessID");
    session.accessName = text(required(json, "accessName"), "accessName");
    session.browser = text(required(json, "browser"), "browser");
    session.address = text(required(json, "address"), "address");
    const Json& isLocal = required(json, "isLocal");
    // Tested by hand because get<bool> on another type throws the library's own exception instead
    // of StoredFormError.
    if (!isLocal.is_boolean())
        throw StoredFormError("\"isLocal\" is not a Boolean");
    session.isLocal = isLocal.get<bool>();
    session.start = date(required(json, "start"), "start");
    // No end means that the session was still open when it was stored.
    if (const Json* end = optional(json, "end"))
        session.end = date(*end, "end");
    return session;
}

RejectionRecord rejectionFromJson(const Json& json) {
    objectAt(json, "a rejection");
    RejectionRecord record;
    record.date = date(required(json, "date"), "date");
    record.address = text(required(json, "address"), "address");
    if (const Json* name = optional(json, "accessName"))
        record.accessName = text(*name, "accessName");
    // A record without a reason is accepted, but a malformed reason makes the whole log
    // unreadable.
    if (const Json* reason = optional(json, "reason"))
        record.reason = reasonFromJson(*reason);
    if (const Json* browser = optional(json, "browser"))
        record.browser = text(*browser, "browser");
    return record;
}

const Json& arrayAt(const Json& json, const char* key) {
    const Json& value = required(json, key);
    if (!value.is_array())
        throw StoredFormError(std::string("\"") + key + "\" is not an array");
    return value;
}

}  // namespace

Json activityToJson(const ActivityFile& file) {
    // Made an array at once so that an empty log writes []; a default Json is null, which arrayAt
    // would refuse on reading.
    Json sessions = Json::array();
    for (const auto& session : file.sessions) {
        Json json = {{"id", session.id.text()},
                     {"accessID", session.accessID.text()},
                     {"accessName", session.accessName},
                     {"browser", session.browser},
                     {"address", session.address},
                     {"isLocal", session.isLocal},
                     {"start", isoDateText(session.start)}};
        // An absent optional leaves its key out instead of writing null.
        if (session.end)
            json["end"] = isoDateText(*session.end);
        sessions.push_back(std::move(json));
    }
    Json rejections = Json::array();
    for (const auto& record : file.rejections) {
        Json json = {{"date", isoDateText(record.date)}, {"address", record.address}};
        if (record.accessName)
            json["accessName"] = *record.accessName;
        if (record.reason)
            json["reason"] = reasonToJson(*record.reason);
        if (record.browser)
            json["browser"] = *record.browser;
        rejections.push_back(std::move(json));
    }
    return {{"rejections", std::move(rejections)}, {"sessions", std::move(sessions)}};
}

ActivityFile activityFromJson(const Json& json) {
    objectAt(json, "\"activity\"");
    ActivityFile file;
    for (const auto& session : arrayAt(json, "sessions"))
        file.sessions.push_back(sessionFromJson(session));
    for (const auto& record : arrayAt(json, "rejections"))
        file.rejections.push_back(rejectionFromJson(record));
    return file;
}

}  // namespace lumvane::core
