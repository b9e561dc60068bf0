/*
 * Keeps the lists of sessions and refused attempts and words the refusals for display. New
 * refusals go at the end, and the searches run backwards to meet the latest entries first, so the
 * order of both lists matters. A refusal passes a repeat check, then a check for its address
 * group, and only a new group triggers the cap. Pruning by age is a separate call.
 */
#include "core/ActivityFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/AddressKey.h"
#include "texts/CommonTexts.h"
#include "texts/CoreTexts.h"

namespace lumvane::core {

// These names also serve as comparison keys in identity() and appendRejection(), so they must stay
// distinct.
const char* RejectionReason::caseName() const {
    switch (kind) {
        case Kind::inUse:
            return "inUse";
        case Kind::expired:
            return "expired";
        case Kind::unknownToken:
            return "unknownToken";
    }
    return "unknownToken";
}

std::string RejectionRecord::identity() const {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    char number[48];
    std::snprintf(number, sizeof number, "%.6f", seconds);
    return std::string(number) + " " + (reason ? reason->caseName() : "") + " " + address + " " +
           accessName.value_or("");
}

std::string RejectionRecord::accessNameText() const {
    return accessName ? *accessName : texts::activity_label_unknown_link().text();
}

std::string RejectionRecord::browserText() const {
    return browser ? *browser : texts::common_msg_not_available().text();
}

LocalizedText RejectionRecord::reasonText() const {
    if (!reason)
        return texts::common_msg_not_available();
    switch (reason->kind) {
        case RejectionReason::Kind::expired:
            return texts::activity_label_access_expired();
        case RejectionReason::Kind::unknownToken:
            return texts::activity_label_belongs_no_access();
        case RejectionReason::Kind::inUse:
            // Only this case reads `from`, the browser and address named in the text.
            return texts::activity_label_use_from(reason->from.browser, reason->from.address);
    }
    return texts::common_msg_not_available();
}

std::optional<SessionRecord> ActivityFile::closeSession(const Uuid& accessID, WallTime at) {
    for (auto session = sessions.rbegin(); session != sessions.rend(); ++session) {
        // Only the last open session of the access is closed; an earlier open one stays open. The
        // caller gets a copy with the end already set.
        if (session->accessID == accessID && !session->end) {
            session->end = at;
            return *session;
        }
    }
    return std::nullopt;
}

void ActivityFile::prune(WallTime cutOff, WallTime now) {
    // An open session counts as ending now, so a cut-off in the past never removes it. An entry
    // exactly at the cut-off stays.
    std::erase_if(sessions, [&](const SessionRecord& session) { return session.end.value_or(now) < cutOff; });
    std::erase_if(rejections, [&](const RejectionRecord& record) { return record.date < cutOff; });
}

// `key` must be the addressKey of the record's address, since it is compared with the keys of
// stored addresses. False means the record was not stored.
bool ActivityFile::appendRejection(RejectionRecord record, const std::string& key) {
    const std::string kind = record.reason ? record.reason->caseName() : "";
    for (auto stored = rejections.rbegin(); stored != rejections.rend(); ++stored) {
        // Entries without a reason match nothing, so such refusals are stored however close
        // together they come.
        if (!stored->reason || kind != stored->reason->caseName() ||
            stored->accessName != record.accessName || addressKey(stored->address) != key) {
            continue;
        }
        // Only the newest matching refusal decides; an earlier date counts as too close too.
        if (record.date - stored->date < std::chrono::seconds(60))
            return false;
        break;
    }
    // Only a new address group can take the file past its cap; checking for one is cheap, while
    // the cap itself rereads every entry, which a burst of refusals must not pay each time.
    const bool newGroup = !hasAddressGroup(key, record.address);
    rejections.push_back(std::move(record));
    if (newGroup)
        capRejections();
    return true;
}

bool ActivityFile::hasAddressGroup(const std::string& key, const std::string& address) const {
    for (auto stored = rejections.rbegin(); stored != rejections.rend(); ++stored) {
        // Equal address texts settle it without computing a key.
        if (stored->address == address || addressKey(stored->address) == key)
            return true;
    }
    return false;
}

void ActivityFile::capRejections() {
    // A list has at most as many groups as entries, so a list this short cannot exceed the cap.
    if (rejections.size() <= kMostAddressGroups)
        return;
    std::unordered_set<std::string> groups;
    std::vector<bool> keep(rejections.size(), false);
    // Going from newest to oldest, the groups seen first fill the set, and a group met after that
    // loses all its entries. With a cap of 2, the addresses A, B, A, C (oldest first) leave A, A,
    // C.
    for (size_t i = rejections.size(); i-- > 0;) {
        auto key = addressKey(rejections[i].address);
        if (groups.contains(key)) {
            keep[i] = true;
        } else if (groups.size() < kMostAddressGroups) {
            groups.insert(std::move(key));
            keep[i] = true;
        }
    }
    std::vector<RejectionRecord> kept;
    // A forward pass keeps the survivors oldest first, as the backward searches need.
    for (size_t i = 0; i < rejections.size(); ++i) {
        if (keep[i])
            kept.push_back(std::move(rejections[i]));
    }
    rejections = std::move(kept);
}

}  // namespace lumvane::core
