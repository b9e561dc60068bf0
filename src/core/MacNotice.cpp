/*
 * Builds the notices shown to the owner from session, refusal, access, certificate, simulator and
 * update facts. The factories choose a kind, texts and buttons, and hand them to one helper that
 * fills the value; those that return an optional give none when there is nothing to tell, for
 * instance for a local access. The identifier is built from the facts that make two events count
 * as the same, so changing its parts changes which notices share one. Nothing is stored or sent
 * here.
 */
#include "core/MacNotice.h"

#include <algorithm>

#include "core/IsoDate.h"
#include "texts/CertificatesTexts.h"
#include "texts/CoreTexts.h"
#include "texts/Formats.h"

namespace lumvane::core {
namespace {

constexpr const char* kSeparator = " \u00B7 ";

// For texts without arguments, looked up by key; texts with arguments go through their own
// functions in texts.
std::string plain(const char* key) {
    return LocalizedText{key, {}}.text();
}

std::string lines(const std::string& first, const std::string& second) {
    return first + "\n" + second;
}

// Takes its own copy to sort, so the same names give the same text in whatever order they came.
std::string sortedNameList(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return listText(names, currentLanguage());
}

// Left-out arguments mean that the notice belongs to no access or carries no buttons.
MacNotice make(MacNotice::Kind kind, std::string identifier, std::string title, std::string body,
               std::optional<Uuid> accessID = std::nullopt,
               std::optional<MacNotice::Buttons> buttons = std::nullopt) {
    return {kind, std::move(identifier), std::move(title), std::move(body), accessID, buttons};
}

}  // namespace

const char* MacNotice::switchKey(Kind kind) {
    switch (kind) {
        case Kind::session:
            return "notifiesOnConnect";
        case Kind::rejection:
            return "notifiesOnRejection";
        case Kind::simulatorOff:
            return "notifiesOnSimulatorOff";
        case Kind::certificateExpiry:
            return "notifiesOnCertificateExpiry";
        case Kind::ownerAction:
            return "notifiesOnOwnerAction";
        case Kind::update:
            return "notifiesOnUpdate";
    }
    // Reached only by a value outside the enum; a new kind needs its own case above, or it would
    // follow the switch for connections.
    return "notifiesOnConnect";
}

const char* MacNotice::categoryIdentifier(Buttons buttons) {
    return buttons == Buttons::renewAndOpenAccesses ? "renewAndOpenAccesses" : "openAccesses";
}

const char* MacNotice::actionIdentifier(Action action) {
    return action == Action::renew ? "renew" : "openAccesses";
}

std::vector<MacNotice::Action> MacNotice::actionsOf(Buttons buttons) {
    if (buttons == Buttons::renewAndOpenAccesses)
        return {Action::renew, Action::openAccesses};
    return {Action::openAccesses};
}

std::optional<MacNotice> MacNotice::connected(const SessionRecord& session) {
    if (session.isLocal)
        return std::nullopt;
    // The session's id makes the identifier, so two sessions of one access give two separate
    // notices.
    return make(Kind::session, "connected-" + session.id.text(),
                texts::notice_title_connected(session.accessName).text(),
                session.browser + kSeparator + session.address, session.accessID);
}

// A closed page and an idle end are told as a session notice, an expired link as a refusal, and an
// end by the owner not at all. idleMinutes is used for the idle case alone.
std::optional<MacNotice> MacNotice::left(const SessionRecord& session, SessionEnd why,
                                         std::int64_t idleMinutes) {
    if (session.isLocal)
        return std::nullopt;
    const std::string device = session.browser + kSeparator + session.address;
    switch (why) {
        case SessionEnd::pageClosed:
        case SessionEnd::idle: {
            const auto first = why == SessionEnd::idle ? texts::notice_msg_idle(idleMinutes).text()
                                                       : plain("notice_msg_closed_the_page");
            return make(Kind::session, "left-" + session.id.text(),
                        texts::notice_title_left(session.accessName).text(), lines(first, device),
                        session.accessID);
        }
        case SessionEnd::expired:
            // Shares its identifier, and so its quiet period, with a refused attempt of the expired link.
            return make(Kind::rejection,
                        "rejected-expired-" + session.accessID.text() + "-" + session.address,
                        texts::notice_title_cannot_get_in(session.accessName).text(),
                        lines(plain("notice_msg_link_expired"), device), session.accessID,
                        Buttons::renewAndOpenAccesses);
        case SessionEnd::byOwner:
            break;
    }
    return std::nullopt;
}

// The checks run in order: a record without a reason or of a local access gives none, then a
// removed access's name wins over the recorded reason, and only then does the reason choose the
// text.
std::optional<MacNotice> MacNotice::rejection(const RejectionRecord& record,
                                              const std::optional<AccessFacts>& access,
                                              const std::optional<std::string>& removedName) {
    if (!record.reason || (access && access->isLocal))
        return std::nullopt;
    const std::string browser = record.browserText();
    if (removedName)
        return accessRemoved(*removedName, browser, record.address);
    // The access's present name is preferred; the recorded one serves when no access is given.
    const std::string name = access ? access->name : record.accessNameText();
    // Without an access this part is empty, so such refusals with the same reason and address
    // share one identifier. The browser is not part of it either.
    const std::string accessPart = access ? access->id.text() : "";
    const std::string second = browser + kSeparator + record.address;
    const std::optional<Uuid> accessID = access ? std::optional(access->id) : std::nullopt;
    switch (record.reason->kind) {
        case RejectionReason::Kind::expired:
            return make(Kind::rejection, "rejected-expired-" + accessPart + "-" + record.address,
                        texts::notice_title_cannot_get_in(name).text(),
                        lines(plain("notice_msg_link_expired"), second), accessID,
                        Buttons::renewAndOpenAccesses);
        case RejectionReason::Kind::unknownToken:
            return make(Kind::rejection, "rejected-unknownToken-" + accessPart + "-" + record.address,
                        plain("notice_title_link_does_not_work"),
                        lines(plain("notice_msg_link_not_valid"), second), accessID, Buttons::openAccesses);
        case RejectionReason::Kind::inUse: {
            // This is the device that holds the access. It goes in the first line, while the
            // second line names the device that was refused.
            const auto& from = record.reason->from;
            return make(
                Kind::rejection, "rejected-inUse-" + accessPart + "-" + record.address,
                texts::notice_title_cannot_get_in(name).text(),
                lines(texts::notice_msg_in_use_on(from.browser + kSeparator + from.address).text(), second),
                accessID, Buttons::openAccesses);
        }
    }
    return std::nullopt;
}

// Identified by name and address, since no access id is passed in; for the same reason the notice
// carries no access id.
MacNotice MacNotice::accessRemoved(const std::string& accessName, const std::string& browser,
                                   const std::string& address) {
    return make(Kind::rejection, "rejected-removed-" + accessName + "-" + address,
                texts::notice_title_cannot_get_in(accessName).text(),
                lines(plain("notice_msg_access_removed"), browser + kSeparator + address), std::nullopt,
                Buttons::openAccesses);
}

// The address alone identifies the notice, so several browsers locked out at one address share it.
MacNotice MacNotice::lockedOut(const std::string& browser, const std::string& address) {
    return make(Kind::rejection, "locked-out-" + address, plain("notice_title_too_many_attempts"),
                lines(plain("notice_msg_locked_out"), browser + kSeparator + address), std::nullopt,
                Buttons::openAccesses);
}

MacNotice MacNotice::sharingStopped(std::vector<std::string> names, WallTime date) {
    std::string body = plain("notice_msg_nobody_gets_in");
    // With names, the line about who was disconnected goes above the one saying that nobody gets
    // in; with none, the latter stands alone.
    if (!names.empty())
        body = lines(texts::notice_msg_disconnected(sortedNameList(std::move(names))).text(), body);
    // Whole seconds make the identifier, so two stops within the same second share it.
    return make(Kind::ownerAction, "sharing-stopped-" + std::to_string(unixSeconds(date)),
                plain("notice_title_sharing_stopped"), body);
}

std::optional<MacNotice> MacNotice::paused(const AccessFacts& access,
                                           const std::optional<Device>& disconnected, WallTime date) {
    if (access.isLocal)
        return std::nullopt;
    // The device line appears only when the pause disconnected somebody; otherwise a single-line
    // text is used.
    const std::string body = disconnected ? lines(plain("notice_msg_paused_disconnected"),
                                                  disconnected->browser + kSeparator + disconnected->address)
                                          : plain("notice_msg_paused");
    return make(Kind::ownerAction, "paused-" + access.id.text() + "-" + std::to_string(unixSeconds(date)),
                texts::notice_title_paused(access.displayName()).text(), body, access.id);
}

std::optional<MacNotice> MacNotice::certificateExpiry(const std::optional<ServedCertificateFacts>& served,
                                                      WallTime now) {
    // An own certificate with a known end date is needed; anything else gives no notice.
    if (!served || !served->isOwn || !served->notAfter)
        return std::nullopt;
    // Exactly the notice span left still gives none. A certificate already past its end has a
    // negative remainder, so it passes this test and is noted.
    if (*served->notAfter - now >= std::chrono::seconds(kCertificateNoticeSeconds))
        return std::nullopt;
    const auto when = dateText(*served->notAfter, DateStyle::dateAndTime, currentLanguage());
    // The fingerprint keeps the identifier the same for one certificate however often this is
    // asked, while a certificate with another fingerprint gets a notice of its own.
    return make(Kind::certificateExpiry, "certificate-" + served->fingerprint,
                plain("notice_title_certificate_expires"), texts::certificate_msg_expires_on(when).text());
}

// Walks the accesses rather than the holder ids, so an id without an access in the list is ignored
// and an id listed twice does not repeat a name.
std::optional<MacNotice> MacNotice::simulatorOff(const std::string& simulatorID,
                                                 const std::string& simulatorName,
                                                 const std::vector<Uuid>& holderAccessIDs,
                                                 const std::vector<AccessFacts>& accesses, WallTime date) {
    std::vector<std::string> names;
    std::optional<Uuid> first;
    for (const auto& access : accesses) {
        if (access.isLocal ||
            std::find(holderAccessIDs.begin(), holderAccessIDs.end(), access.id) == holderAccessIDs.end()) {
            continue;
        }
        // The notice carries one access id, the first match in the order of the list, though the
        // names are sorted later: with holders "Zoe" then "Adam", it carries Zoe's id and the text
        // names Adam first.
        if (!first)
            first = access.id;
        names.push_back(access.displayName());
    }
    // No match means that no listed, non-local access was using the simulator, so there is nobody
    // to name.
    if (!first)
        return std::nullopt;
    return make(Kind::simulatorOff, "simulator-off-" + simulatorID + "-" + std::to_string(unixSeconds(date)),
                texts::notice_title_simulator_off(simulatorName).text(),
                texts::notice_msg_in_use_by(sortedNameList(std::move(names))).text(), first);
}

// The build alone identifies the notice, so announcing the same build again reuses the identifier.
// The text shows both parts: version "2.1" and build "45" read "2.1 (45)".
MacNotice MacNotice::updateAvailable(const std::string& displayVersion, const std::string& build) {
    return make(Kind::update, "update-" + build, plain("notice_title_update_available"),
                texts::notice_msg_update_ready(displayVersion + " (" + build + ")").text());
}

}  // namespace lumvane::core
