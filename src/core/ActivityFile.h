#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Clock.h"
#include "core/Device.h"
#include "core/Uuid.h"
#include "texts/Texts.h"

namespace lumvane::core {

// One session that a browser or an agent held on an access. A plain value.
struct SessionRecord {
    Uuid id;                 // new and random for each session
    Uuid accessID;           // the access's id
    std::string accessName;  // the access's display name when the session began
    std::string browser;     // the lease's browser label
    std::string address;     // the lease's address
    bool isLocal = false;    // the Mac's own access
    WallTime start;
    std::optional<WallTime> end;  // absent while the session is open

    bool operator==(const SessionRecord&) const = default;
};

// Why an attempt was refused.
struct RejectionReason {
    enum class Kind {
        inUse,         // another browser held the access (`from`)
        expired,       // the access had expired
        unknownToken,  // the link's token belongs to no access
    };
    Kind kind = Kind::unknownToken;
    Device from;  // inUse only

    static RejectionReason inUse(Device from) { return {Kind::inUse, std::move(from)}; }
    static RejectionReason expired() { return {Kind::expired, {}}; }
    static RejectionReason unknownToken() { return {Kind::unknownToken, {}}; }

    // "inUse", "expired" or "unknownToken": what the duplicate test compares.
    const char* caseName() const;

    // Same case, and for inUse equal devices.
    bool operator==(const RejectionReason& other) const {
        return kind == other.kind && (kind != Kind::inUse || from == other.from);
    }
};

// One refused attempt to use a link. A plain value.
struct RejectionRecord {
    WallTime date;
    std::string address;
    std::optional<std::string> accessName;  // absent when the link belongs to no access
    std::optional<RejectionReason> reason;  // a stored record may lack it
    std::optional<std::string> browser;

    // Identifies the record in lists: seconds since 1970 with fraction, reason, address and name.
    std::string identity() const;

    // The texts of the record's row, in the current language: the access name or "Unknown
    // link"; the browser or "Not available"; what the reason says, or "Not available".
    std::string accessNameText() const;
    std::string browserText() const;
    LocalizedText reasonText() const;

    bool operator==(const RejectionRecord&) const = default;
};

// The activity log: sessions and refused attempts, each oldest first. The operations below are
// the in-lock steps of ActivityRecords and touch nothing but the lists. A plain value.
struct ActivityFile {
    std::vector<SessionRecord> sessions;
    std::vector<RejectionRecord> rejections;

    // Closes the newest open session of the access at `at`; a copy of it, or none.
    std::optional<SessionRecord> closeSession(const Uuid& accessID, WallTime at);
    // Drops the sessions that ended before `cutOff` (an open one never) and the refusals dated
    // before it; an entry exactly at the cut-off stays.
    void prune(WallTime cutOff, WallTime now);
    // Appends the refusal unless the newest stored refusal of the same kind, address key and
    // access name is less than 60 s older; `key` is addressKey of the record's address. True when
    // added.
    bool appendRejection(RejectionRecord record, const std::string& key);
    // Beyond 1,000 refusals, keeps only those of the 1,000 address groups refused most recently.
    void capRejections();
    // True when a stored refusal's address falls in the group `key` (of `address`).
    bool hasAddressGroup(const std::string& key, const std::string& address) const;

    bool operator==(const ActivityFile&) const = default;

    static constexpr size_t kMostAddressGroups = 1000;
};

}  // namespace lumvane::core
