// The owner's actions on accesses and windows: each changes the registry through its own
// operations, closes what ended sessions left open, logs, and refreshes so the windows show the
// result at once.

#include <chrono>

#include "access/SessionSweep.h"
#include "base/Log.h"
#include "model/ModelCore.h"
#include "model/StoredPreferences.h"

namespace lumvane::shell {
namespace {

// Returns a pointer into the given list, or null when the id is absent. The pointer must not be
// used after a refresh, which sets the accesses anew, so callers finish with it first or copy the
// access.
const access::Access* findAccess(const std::vector<access::Access>& accesses, const access::Uuid& id) {
    for (const auto& access : accesses) {
        if (access.id == id)
            return &access;
    }
    return nullptr;
}

// Zero days means no expiry at all; 7 days gives the moment 604,800 seconds after now.
std::optional<core::WallTime> expiryAfter(core::WallTime now, std::int64_t days) {
    if (days == 0)
        return std::nullopt;
    return now + std::chrono::seconds(days * 86'400);
}

// Takes what a registry operation returned. An absent result and an empty set of holders both mean
// that there is nothing to close.
void closeEnded(access::AccessRegistry& registry, const std::optional<access::AccessRegistry::Holders>& ended,
                const std::optional<access::Uuid>& accessID) {
    if (ended && !ended->empty())
        access::closeEndedSessions(registry, *ended, accessID);
}

}  // namespace

// Needs loaded data, a name that is not blank or taken, and a booted simulator with room for one
// more link. The links are counted against the identifier of the simulator found, not against the
// argument, which may be none.
bool ModelCore::canCreateAccess(std::string_view name, const std::optional<std::string>& simulatorID) const {
    if (!data_.get())
        return false;
    if (access::trimmed(name).empty() || access::isAccessNameTaken(name, accesses.get()))
        return false;
    const auto simulator = snapshot().bootedSimulator(simulatorID);
    return simulator && access::countSimulatorLinks(simulator->identifier, accesses.get()) <
                            access::AccessRegistry::kLinksPerSimulator;
}

// Selects the new access on success and leaves the selection alone on failure. The refresh runs in
// both cases, so the published list matches the registry again before the caller sees the result.
core::Result<access::Access, access::AccessCreationError> ModelCore::createAccess(
    std::string_view name, access::AccessType type, const std::optional<std::string>& simulatorID,
    std::int64_t days) {
    const auto data = data_.get();
    if (!data)
        return core::Failure(access::AccessCreationError::noSecret);
    auto created = data->registry().createAccess(name, type, simulatorID, days);
    if (created)
        selectedAccessID.set(created.value().id);
    refresh();
    return created;
}

// Without an id this just opens the panel and keeps the current selection. With one, the stage
// first moves to the simulator the access shows, if that is a different one. The move refreshes
// the model, so the selection afterwards uses the id and not the pointer found before.
void ModelCore::selectAccess(const std::optional<access::Uuid>& id) {
    showsPanel.set(true);
    if (!id)
        return;
    if (const auto* access = findAccess(accesses.get(), *id)) {
        const auto shown = snapshot().simulatorID(*access);
        if (shown.kind == access::ShownSimulator::Kind::simulator && stageDeviceID.get() != shown.identifier)
            setStageDevice(shown.identifier);
    }
    selectedAccessID.set(*id);
}

// Put together from the fields of the last refresh, not read from the registry, so a change made
// since then is not in it yet.
access::AccessRegistry::View ModelCore::registryView() const {
    access::AccessRegistry::View view;
    view.isSharing = isSharingOn.get();
    view.accesses = accesses.get();
    view.leases = leases;
    view.invalidAttempts = invalidAttempts.get();
    return view;
}

void ModelCore::copyLink(const access::Uuid& id) {
    if (const auto* access = findAccess(accesses.get(), id))
        copyLinkToPasteboard(*access);
}

bool ModelCore::accessIsOn(const access::Uuid& id) const {
    const auto* access = findAccess(accesses.get(), id);
    return access && !access->isPaused;
}

// Pausing hands the access's id on to the closing of ended sessions, while resuming hands on none.
// The name for the log comes from the list published before this change, with "?" when the id is
// not in it.
void ModelCore::setPaused(const access::Uuid& id, bool isPaused) {
    const auto data = data_.get();
    if (!data)
        return;
    const auto ended = data->registry().setPaused(id, isPaused);
    closeEnded(data->registry(), ended, isPaused ? std::optional(id) : std::nullopt);
    const auto names = access::accessNamesByID(registryView().accesses);
    const auto name = names.find(id);
    core::log("access " + (name == names.end() ? std::string("?") : name->second) + " is " +
              (isPaused ? "paused" : "on again"));
    refresh();
}

void ModelCore::setAccessType(const access::Access& access, access::AccessType type) {
    const auto data = data_.get();
    if (!data)
        return;
    const auto ended = data->registry().setAccessType(access.id, type);
    closeEnded(data->registry(), ended, access.id);
    core::log("access " + access.name + " is now " + std::string(access::accessTypeText(type)));
    // Comes last because `access` may be an element of the published list, which the refresh sets
    // anew.
    refresh();
}

void ModelCore::renewAccess(const access::Uuid& id, std::int64_t days) {
    const auto data = data_.get();
    if (!data)
        return;
    auto& registry = data->registry();
    // The new expiry counts from the registry's own current date, not from the old expiry, so days
    // left over are not added.
    const auto ended = registry.renewAccess(id, expiryAfter(registry.currentDate(), days));
    closeEnded(registry, ended, id);
    refresh();
}

void ModelCore::removeAccess(const access::Uuid& id) {
    const auto data = data_.get();
    if (!data)
        return;
    data->registry().removeAccess(id);
    // A selection of the removed access is cleared, so the windows do not keep pointing at an id
    // that is gone.
    if (selectedAccessID.get() == id)
        selectedAccessID.set(std::nullopt);
    refresh();
}

void ModelCore::answerNotice(const std::optional<core::MacNotice::Action>& action,
                             const std::optional<access::Uuid>& id) {
    // A copy, because renewAccess refreshes and the name and id are still read after that.
    std::optional<access::Access> access;
    if (id) {
        if (const auto* found = findAccess(accesses.get(), *id))
            access = *found;
    }
    const auto data = data_.get();
    // Renews only an access whose expiry has already passed. One that was renewed meanwhile, or
    // that has no expiry, is just selected and shown, so a late answer to an old notice does not
    // change its date.
    if (action == core::MacNotice::Action::renew && access && access->expiresAt && data &&
        *access->expiresAt <= data->registry().currentDate()) {
        renewAccess(access->id, storedDefaultExpiryDays(services_.defaults));
        core::log("access " + access->name + " renewed from its notification");
    }
    selectAccess(access ? std::optional(access->id) : std::nullopt);
    openMainWindow();
}

// The choice goes to the feeds before the refresh, which reads the stage's simulator back from
// them. The picture is dropped so that the former simulator's image does not stand in for the new
// one.
void ModelCore::setStageDevice(const std::string& identifier) {
    services_.feeds.setStageChoice(identifier);
    storeStageDevice(services_.defaults, identifier);
    setStageImage(nullptr);
    refresh();
}

// A request made before the window's opener is known is remembered, and setOpenMainWindow carries
// it out.
void ModelCore::openMainWindow() {
    if (openMainWindow_)
        openMainWindow_();
    else
        isMainWindowAsked = true;
}

void ModelCore::showSharePopover() {
    if (!isSharingOn.get())
        return;
    openMainWindow();
    showsPanel.set(true);
    isSharePresented.set(true);
}

void ModelCore::requestWelcome(WelcomeGate::Sheet sheet) {
    isSharePresented.set(false);
    welcomeRequest.set(sheet);
    openMainWindow();
}

// Choosing the simulator already on stage does nothing, which keeps its picture from being
// cleared.
void ModelCore::selectStageDevice(const std::optional<std::string>& identifier) {
    if (!identifier || identifier == stageDeviceID.get())
        return;
    setStageDevice(*identifier);
}

}  // namespace lumvane::shell
