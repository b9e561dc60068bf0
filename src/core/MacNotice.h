#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/AccessFacts.h"
#include "core/ActivityFile.h"
#include "core/Device.h"
#include "core/SessionEnd.h"
#include "core/Uuid.h"

namespace lumvane::core {

// One notification for the Mac's owner, with the builders of every situation the application
// tells about. Texts are resolved in the current language when the notice is built. Building never
// touches the notification service; nil (none) means there is nothing to tell. A plain value.
struct MacNotice {
    // Which switch governs a notice and how often it may come.
    enum class Kind {
        session,            // "notifiesOnConnect": every time
        rejection,          // "notifiesOnRejection": once per identifier per 3,600 s
        simulatorOff,       // "notifiesOnSimulatorOff": every time
        certificateExpiry,  // "notifiesOnCertificateExpiry": once per identifier per process
        ownerAction,        // "notifiesOnOwnerAction": every time
        update,             // "notifiesOnUpdate": every time
    };
    // The button sets (notification categories).
    enum class Buttons {
        renewAndOpenAccesses,  // renew, open accesses
        openAccesses,          // open accesses
    };
    // The buttons' actions.
    enum class Action {
        renew,         // "renew"
        openAccesses,  // "openAccesses"
    };

    Kind kind = Kind::session;
    std::string identifier;  // the request identifier and the key of quiet periods
    std::string title;
    std::string body;  // lines joined with "\n"
    std::optional<Uuid> accessID;
    std::optional<Buttons> buttons;

    bool operator==(const MacNotice&) const = default;

    static constexpr Kind kKinds[] = {Kind::session,           Kind::rejection,   Kind::simulatorOff,
                                      Kind::certificateExpiry, Kind::ownerAction, Kind::update};
    // The user-default key of a kind's switch ("notifiesOnConnect", ...).
    static const char* switchKey(Kind kind);
    // "renewAndOpenAccesses" or "openAccesses".
    static const char* categoryIdentifier(Buttons buttons);
    static const char* actionIdentifier(Action action);
    static std::vector<Action> actionsOf(Buttons buttons);

    // What a certificate notice needs of the served certificate.
    struct ServedCertificateFacts {
        bool isOwn = false;                // imported by the owner
        std::string fingerprint;           // the served fingerprint
        std::optional<WallTime> notAfter;  // of the first certificate of the chain
    };

    static std::optional<MacNotice> connected(const SessionRecord& session);
    static std::optional<MacNotice> left(const SessionRecord& session, SessionEnd why,
                                         std::int64_t idleMinutes);
    static std::optional<MacNotice> rejection(const RejectionRecord& record,
                                              const std::optional<AccessFacts>& access,
                                              const std::optional<std::string>& removedName);
    static MacNotice accessRemoved(const std::string& accessName, const std::string& browser,
                                   const std::string& address);
    static MacNotice lockedOut(const std::string& browser, const std::string& address);
    static MacNotice sharingStopped(std::vector<std::string> names, WallTime date);
    static std::optional<MacNotice> paused(const AccessFacts& access,
                                           const std::optional<Device>& disconnected, WallTime date);
    static std::optional<MacNotice> certificateExpiry(const std::optional<ServedCertificateFacts>& served,
                                                      WallTime now);
    // `holderAccessIDs`: the access ids of the holders that watched the simulator.
    static std::optional<MacNotice> simulatorOff(const std::string& simulatorID,
                                                 const std::string& simulatorName,
                                                 const std::vector<Uuid>& holderAccessIDs,
                                                 const std::vector<AccessFacts>& accesses, WallTime date);
    static MacNotice updateAvailable(const std::string& displayVersion, const std::string& build);

    // Seconds before expiry from which an own certificate is announced.
    static constexpr std::int64_t kCertificateNoticeSeconds = 1'209'600;
};

}  // namespace lumvane::core
