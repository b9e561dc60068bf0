/*
 * Keeps the published state of the application in step with the registry, the feeds and the system
 * services. A refresh runs every second and after the owner's actions: it copies the registry's
 * view, derives presences and menu lines from it, and goes on to the costlier window state only
 * while the stage or a settings pane is shown. Slow work runs in the background into a shared
 * result, and a second closure moves that into the model if it still exists. Flags such as
 * isReadingVideo_ and isCheckingSettings_ keep such work from overlapping.
 */
#include "model/ModelCore.h"

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "model/LinkHost.h"
#include "model/StoredPreferences.h"
#include "texts/ModelTexts.h"
#include "texts/PictureTexts.h"

namespace lumvane::shell {
namespace {

constexpr std::chrono::seconds kRefreshInterval{1};
constexpr std::chrono::seconds kSettingsCheckInterval{10};

}  // namespace

ModelCore::ModelCore(Services services)
    : videoMessage(texts::common_msg_starting().text()), services_(std::move(services)) {}

// Starting is separate from construction because start calls weak_from_this, which is empty until
// a shared pointer owns the model. Called from the constructor, the background results and the
// timer would find no model and be dropped.
std::shared_ptr<ModelCore> ModelCore::make(Services services, DataSource source) {
    std::shared_ptr<ModelCore> model(new ModelCore(std::move(services)));
    model->start(std::move(source));
    return model;
}

void ModelCore::start(DataSource source) {
    // The language the application runs in is the one stored at launch, whatever changes later.
    launchLanguage(services_.defaults);
    setUsesLocalIP(storedUsesLocalIP(services_.defaults));
    grid_.set(core::readStoredGrid(services_.defaults));
    // The model owns the field, so the observer never outlives it.
    isSharingOn.observe([this] { greyStagePicture(); });

    std::weak_ptr<ModelCore> weak = weak_from_this();
    if (auto* loaded = std::get_if<std::shared_ptr<ModelData>>(&source)) {
        attachData(std::move(*loaded));
    } else {
        // The loader writes only to this shared result and does not touch the model; the model
        // takes the data over in attachData.
        auto result = std::make_shared<std::shared_ptr<ModelData>>();
        auto load = [result, loader = std::get<Loader>(std::move(source))] { *result = loader(); };
        auto attach = [weak, result] {
            if (auto model = weak.lock())
                model->attachData(std::move(*result));
        };
        services_.executor.inBackground(std::move(load), std::move(attach));
    }

    auto found = std::make_shared<simulators::Xcode>();
    auto find = [found, findXcode = services_.findXcode] { *found = findXcode(); };
    auto publish = [weak, found] {
        if (auto model = weak.lock())
            model->xcode.set(std::move(*found));
    };
    services_.executor.inBackground(std::move(find), std::move(publish));

    // Does not wait for the loader: while no data is attached, refresh works with an empty
    // registry view, and attachData refreshes again.
    refresh();
    scheduleRefresh();
}

// Arms one wait at a time and arms the next after the refresh, so slow refreshes do not pile up.
// The weak pointer lets the chain end with the model. Calling this a second time would start a
// second chain.
void ModelCore::scheduleRefresh() {
    std::weak_ptr<ModelCore> weak = weak_from_this();
    services_.executor.after(kRefreshInterval, [weak] {
        if (auto model = weak.lock()) {
            model->refresh();
            model->scheduleRefresh();
        }
    });
}

// The choice is stored before the address is worked out, because linkHost reads the stored value
// and not the field.
void ModelCore::setUsesLocalIP(bool usesLocalIP) {
    usesLocalIP_.set(usesLocalIP);
    storeUsesLocalIP(services_.defaults, usesLocalIP);
    selectedAddress.set(linkHost());
}

void ModelCore::setStageImage(std::shared_ptr<const imaging::Image> image,
                              std::shared_ptr<const imaging::Image> greyImage) {
    // Noted before the image is moved from. The grey picture is set ahead of the image, and a null
    // image drops the grey one as well, so neither is left without its partner's change.
    const bool isSet = image != nullptr;
    stageGreyImage_.set(isSet ? std::move(greyImage) : nullptr);
    stageImage_.set(std::move(image));
    hasStageImage.set(isSet);
}

// Accepts null data, which clears the load problem and leaves the model on an empty view.
void ModelCore::attachData(std::shared_ptr<ModelData> data) {
    data_.set(data);
    const auto problem = data ? data->loadProblem() : std::nullopt;
    accessFileProblem.set(problem ? std::optional<std::string>(problem->text()) : std::nullopt);
    if (data) {
        std::weak_ptr<ModelCore> weak = weak_from_this();
        // Holds the model weakly: the model owns the data and the data keeps this callback, so a
        // shared pointer here would keep both alive for good.
        data->setSaveFailure([weak](platform::KeychainStatus status) {
            if (auto model = weak.lock())
                model->reportSaveFailure(status);
        });
    }
    refresh();
}

// Posts the message to the executor instead of setting it on the spot, so the field is not changed
// in the middle of the caller's save.
void ModelCore::reportSaveFailure(platform::KeychainStatus status) {
    std::weak_ptr<ModelCore> weak = weak_from_this();
    services_.executor.post([weak, status] {
        if (auto model = weak.lock())
            model->saveProblem.set(texts::accesses_msg_data_not_saved(status).text());
    });
}

void ModelCore::setOpenMainWindow(std::function<void()> open) {
    openMainWindow_ = std::move(open);
    // Several requests made before the opener arrived lead to one opening. The flag is cleared
    // before the call, and an empty function leaves the request waiting.
    if (isMainWindowAsked && openMainWindow_) {
        isMainWindowAsked = false;
        openMainWindow_();
    }
}

// The pane is counted before the refresh, which otherwise could return before the settings part.
// Clearing the time of the last check lets a new one run without waiting out the ten seconds.
void ModelCore::settingsPaneAppeared() {
    ++shownSettingsPanes_;
    lastAppCheck_.reset();
    refresh();
}

// Held at zero, so an extra disappearance cannot cancel out a pane that appears later.
void ModelCore::settingsPaneDisappeared() {
    shownSettingsPanes_ = std::max(0, shownSettingsPanes_ - 1);
}

void ModelCore::settingsPaneActivated() {
    lastAppCheck_.reset();
    refresh();
}

// Asks the services directly, so the answer does not depend on when the last refresh ran. The
// shell:: prefix is needed because this method hides the free function of the same name.
std::optional<std::string> ModelCore::linkHost() const {
    const auto served = services_.certificates.served();
    return shell::linkHost({served ? served->ownHostName() : std::nullopt, services_.network.localHostName(),
                            storedUsesLocalIP(services_.defaults), services_.network.preferredAddress()});
}

// Reads the host and certificate afresh because the published ones are not updated while no window
// shows them, and a link can be copied from the tray at such a time. The fingerprint is passed
// only when a certificate is served.
void ModelCore::copyLinkToPasteboard(const access::Access& access) {
    const auto host = linkHost();
    const auto served = services_.certificates.served();
    services_.clipboard.setText(access::link(access, host, services_.port,
                                             served ? std::optional(served->fingerprint) : std::nullopt));
}

std::optional<std::string> ModelCore::certificateDownloadURL() const {
    const auto& served = certificate.get();
    return shell::certificateDownloadURL(served ? std::optional(served->isOwn) : std::nullopt,
                                         selectedAddress.get(), services_.port);
}

// The order matters: later steps read fields that earlier ones have set. Everything up to the
// early return also serves the menus and the sleep guard, so it runs with no window open.
void ModelCore::refresh() {
    auto& feeds = services_.feeds;
    const auto data = data_.get();
    // Done before the view is taken, so accesses whose simulator was deleted do not show up in
    // this round.
    if (data)
        data->registry().removeAccessesOfDeletedSimulators(feeds.deviceSet());
    const auto view = data ? data->registryView() : access::AccessRegistry::View{};
    isSharingOn.set(view.isSharing);
    accesses.set(view.accesses);
    leases = view.leases;
    invalidAttempts.set(view.invalidAttempts);

    // Pairs accesses with their leases by id; an access without a lease is not connected and gets
    // no presence.
    std::vector<Presence> connected;
    for (const auto& access : view.accesses) {
        if (const auto lease = view.leases.find(access.id); lease != view.leases.end())
            connected.push_back({access, lease->second});
    }
    // Longest connected first. The stable sort keeps people with equal start times in the order of
    // the access list, so their lines do not swap places between refreshes.
    std::stable_sort(connected.begin(), connected.end(),
                     [](const Presence& a, const Presence& b) { return a.lease.since < b.lease.since; });
    presences.set(std::move(connected));

    const auto listing = feeds.lastListing();
    std::vector<MenuBarUse> uses;
    for (const auto& presence : presences.get()) {
        std::vector<std::string> parts{access::displayName(presence.access)};
        // The simulator's name is added only when the listing has it as booted. Otherwise the line
        // is the display name alone, without a separator.
        if (const auto seen = feeds.chosenSimulator(holderFor(presence.access, presence.lease))) {
            for (const auto& listed : listing.value_or(std::vector<simulators::Simulator>{})) {
                if (listed.identifier == seen->identifier && listed.isBooted) {
                    parts.push_back(listed.name);
                    break;
                }
            }
        }
        uses.push_back({presence.access.id, joinedWithDots(parts)});
    }
    menuBarUses.set(std::move(uses));

    std::vector<LinkMenuItem> items;
    for (const auto& access : view.accesses)
        items.push_back(LinkMenuItem::make(access, listing));
    linkItems.set(std::move(items));

    keepMacAwake(!leases.empty());
    const auto feed = feeds.stageFeed();

    // The rest only matters while a window that shows it is on screen.
    if (!isStageShown.get() && shownSettingsPanes_ < 1)
        return;
    selectedAddress.set(linkHost());
    localIPAddress.set(services_.network.preferredAddress());
    certificate.set(services_.certificates.served());
    certificateProblem.set(services_.certificates.problem());
    followStageFeed(feed);
    const auto state = feed ? feed->state() : StageFeedState{};
    videoMessage.set(state.videoMessage.text(services_.machineLanguage));
    links.set(feeds.videoLinks());
    activity.set(data ? data->activity() : core::ActivityFile{});
    screenPoints.set(stageScreenPoints(state.nativeSize, state.simulator, state.screenTurns));
    listedSimulators.set(listing);
    stageDeviceID.set(feeds.stageSimulatorID());
    // Has to follow the two fields set just above, because snapshot() copies the published values
    // and would otherwise hand over the previous list of simulators.
    lineup.set(StageLineup::make(
        snapshot().bootedSimulators(), presences.get(),
        [&feeds](const access::VideoHolder& holder) { return feeds.chosenSimulator(holder); }));
    // When the stage shows another simulator, the last answer about its open app no longer
    // applies, so the next check need not wait for its interval.
    if (shownSimulator.set(state.simulator))
        lastAppCheck_.reset();
    if (shownSettingsPanes_ > 0)
        runSettingsCheck();
    if (isStageShown.get())
        readVideoReadings();
}

// The token remembers whether begin has been called, so refreshes that bring no change call
// nothing and begin and end take turns.
void ModelCore::keepMacAwake(bool inUse) {
    if (inUse && !activityToken_) {
        services_.keepAwake.begin(texts::lum_vane_msg_someone_using_simulator_through().text());
        activityToken_ = true;
        core::log("keeping the Mac awake: an access is in use");
    } else if (!inUse && activityToken_) {
        services_.keepAwake.end();
        activityToken_ = false;
        core::log("the Mac may sleep again: no access in use");
    }
}

void ModelCore::readVideoReadings() {
    if (presences.get().empty()) {
        videoReadings.set({});
        return;
    }
    // A read that takes longer than the refresh interval is left to finish instead of being joined
    // by another. The flag is cleared when its readings are published.
    if (isReadingVideo_)
        return;
    isReadingVideo_ = true;
    auto readings = std::make_shared<std::unordered_map<access::VideoHolder, picture::VideoReading>>();
    auto read = [&feeds = services_.feeds, readings] { *readings = feeds.videoReadings(); };
    auto publish = [weak = weak_from_this(), readings] {
        if (auto model = weak.lock()) {
            model->videoReadings.set(std::move(*readings));
            model->isReadingVideo_ = false;
        }
    };
    services_.executor.inBackground(std::move(read), std::move(publish));
}

void ModelCore::runSettingsCheck() {
    const auto now = services_.clock.sinceBoot();
    // With a check at 100 seconds, a refresh at 109 returns here and one at 110 goes on. An empty
    // time, left by a reset, passes at once.
    if (lastAppCheck_ && now - *lastAppCheck_ < kSettingsCheckInterval)
        return;
    // One check at a time; one asked for meanwhile runs when it ends.
    if (isCheckingSettings_) {
        isSettingsCheckDue_ = true;
        return;
    }
    lastAppCheck_ = now;
    isCheckingSettings_ = true;
    refreshSettingsState();

    // Copied now and carried along with the answer, so finishSettingsCheck can tell whether the
    // stage has moved on in the meantime.
    const auto shown = shownSimulator.get();
    auto found = [weak = weak_from_this(), &executor = services_.executor,
                  shown](std::optional<OpenApp> app) {
        // The answer is posted to the executor, so the model is not changed from inside findOpen,
        // whichever way that calls back.
        executor.post([weak, shown, app = std::move(app)]() mutable {
            if (auto model = weak.lock())
                model->finishSettingsCheck(shown, std::move(app));
        });
    };
    // Both branches end in the same callback. This has to be called even when no app is found,
    // because isCheckingSettings_ is released only at the end of the chain it starts.
    if (shown)
        services_.apps.findOpen(*shown, std::move(found));
    else
        found(std::nullopt);
}

void ModelCore::finishSettingsCheck(const std::optional<simulators::Simulator>& shown,
                                    std::optional<OpenApp> found) {
    // An answer about a simulator the stage has left since is stale.
    const auto& now = shownSimulator.get();
    // The answer counts when both name the same simulator or when there was none then and is none
    // now. A stale answer is dropped, but the check still goes on to the notification status and
    // ends properly.
    if (shown ? (now && now->identifier == shown->identifier) : !now)
        app.set(std::move(found));
    auto status =
        std::make_shared<core::NotificationAuthorization>(core::NotificationAuthorization::notDetermined);
    auto read = [&apps = services_.apps, status] { *status = apps.notificationStatus(); };
    auto publish = [weak = weak_from_this(), status] {
        auto model = weak.lock();
        if (!model)
            return;
        model->notificationStatus.set(*status);
        model->isCheckingSettings_ = false;
        // Takes the waiting request and clears it in one step. It is dropped when no pane is left
        // to show the result; otherwise the time is reset so the interval cannot hold the check
        // back.
        if (std::exchange(model->isSettingsCheckDue_, false) && model->shownSettingsPanes_ > 0) {
            model->lastAppCheck_.reset();
            model->runSettingsCheck();
        }
    };
    services_.executor.inBackground(std::move(read), std::move(publish));
}

// Copies published fields without asking the services, so it is as old as the last refresh. With
// no certificate, isServedCertificateOwn stays empty, which is different from false.
ModelSnapshot ModelCore::snapshot() const {
    ModelSnapshot snapshot;
    snapshot.isSharingOn = isSharingOn.get();
    snapshot.accesses = accesses.get();
    snapshot.presences = presences.get();
    snapshot.listedSimulators = listedSimulators.get();
    snapshot.shownSimulator = shownSimulator.get();
    snapshot.stageDeviceID = stageDeviceID.get();
    snapshot.lineup = lineup.get();
    snapshot.screenPoints = screenPoints.get();
    snapshot.selectedAddress = selectedAddress.get();
    snapshot.localIPAddress = localIPAddress.get();
    if (const auto& served = certificate.get())
        snapshot.isServedCertificateOwn = served->isOwn;
    snapshot.links = links.get();
    snapshot.videoReadings = videoReadings.get();
    snapshot.port = services_.port;
    return snapshot;
}

}  // namespace lumvane::shell
