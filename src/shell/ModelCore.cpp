/*
 * Keeps one observable picture of sharing for the views, copied out of the registry rather than
 * changed in place. The registry data may come later from a background load; until it is attached,
 * refresh() publishes an empty view. From then on a repeating timer, the settings pane and
 * attachData() each lead to refresh(), which replaces the published lists from a single registry
 * view. Callbacks handed to the executor or the data hold the model weakly, so pending work does
 * not keep it alive and does nothing once it is gone.
 */
#include "shell/ModelCore.h"

#include <algorithm>

#include "shell/LinkHost.h"
#include "shell/StoredPreferences.h"
#include "texts/GeneratedTexts.h"

namespace lumvane::shell {
namespace {

constexpr std::chrono::seconds kRefreshInterval{1};

}  // namespace

ModelCore::ModelCore(Services services)
    : videoMessage(texts::common_msg_starting().text()), services_(std::move(services)) {}

std::shared_ptr<ModelCore> ModelCore::make(Services services, DataSource source) {
    // Two steps, because weak_from_this() gives an empty pointer until a shared_ptr owns the
    // object; called from the constructor, start() would arm callbacks that could never reach the
    // model.
    std::shared_ptr<ModelCore> model(new ModelCore(std::move(services)));
    model->start(std::move(source));
    return model;
}

void ModelCore::start(DataSource source) {
    // The language the application runs in is the one stored at launch, whatever changes later.
    launchLanguage(services_.defaults);
    // Writes the stored value back unchanged, but also fills selectedAddress for the first time.
    setUsesLocalIP(storedUsesLocalIP(services_.defaults));

    std::weak_ptr<ModelCore> weak = weak_from_this();
    if (auto* loaded = std::get_if<std::shared_ptr<ModelData>>(&source)) {
        attachData(std::move(*loaded));
    } else {
        // A shared slot carries the result across: the background task fills it, and the follow-up
        // on the main executor empties it only after that task has ended.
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

    // Publishes the state at once, without waiting for the load or the first tick.
    refresh();
    scheduleRefresh();
}

// Each tick arms the next one after its refresh, so a slow refresh delays the following tick
// instead of piling up. The chain ends by itself when the model is gone. Every outside call starts
// another chain, hence the single call in start().
void ModelCore::scheduleRefresh() {
    std::weak_ptr<ModelCore> weak = weak_from_this();
    services_.executor.after(kRefreshInterval, [weak] {
        if (auto model = weak.lock()) {
            model->refresh();
            model->scheduleRefresh();
        }
    });
}

void ModelCore::setUsesLocalIP(bool usesLocalIP) {
    usesLocalIP_.set(usesLocalIP);
    // Stored before the address is worked out, since linkHost() reads the stored preference and
    // not usesLocalIP_. In the other order selectedAddress would show the previous choice.
    storeUsesLocalIP(services_.defaults, usesLocalIP);
    selectedAddress.set(linkHost());
}

void ModelCore::setStageImage(std::shared_ptr<const core::Image> image) {
    // Taken before the move, which leaves `image` null.
    const bool isSet = image != nullptr;
    stageImage_.set(std::move(image));
    hasStageImage.set(isSet);
}

// Null data is accepted: it clears the load problem and leaves the lists empty.
void ModelCore::attachData(std::shared_ptr<ModelData> data) {
    data_.set(data);
    const auto problem = data ? data->loadProblem() : std::nullopt;
    accessFileProblem.set(problem ? std::optional<std::string>(problem->text()) : std::nullopt);
    if (data) {
        std::weak_ptr<ModelCore> weak = weak_from_this();
        // This callback arrives on the store's own queue, so it sets no observable itself and
        // leaves that to reportSaveFailure().
        data->setSaveFailure([weak](platform::KeychainStatus status) {
            if (auto model = weak.lock())
                model->reportSaveFailure(status);
        });
    }
    refresh();
}

// May run off the main executor. The model is looked up again inside the posted task, because it
// can go away between the post and the run.
void ModelCore::reportSaveFailure(platform::KeychainStatus status) {
    std::weak_ptr<ModelCore> weak = weak_from_this();
    services_.executor.post([weak, status] {
        if (auto model = weak.lock())
            model->saveProblem.set(texts::accesses_msg_data_not_saved(status).text());
    });
}

void ModelCore::setOpenMainWindow(std::function<void()> open) {
    openMainWindow_ = std::move(open);
    // A request made before the opener was known is answered here, once. The flag is cleared
    // before the call, so a request raised during it is not wiped out afterwards.
    if (isMainWindowAsked && openMainWindow_) {
        isMainWindowAsked = false;
        openMainWindow_();
    }
}

void ModelCore::settingsPaneAppeared() {
    ++shownSettingsPanes_;
    refresh();
}

void ModelCore::settingsPaneDisappeared() {
    // Held at zero, so a disappearance without a matching appearance cannot push the count to -1
    // and make the next pane count as none.
    shownSettingsPanes_ = std::max(0, shownSettingsPanes_ - 1);
}

std::optional<std::string> ModelCore::linkHost() const {
    const auto served = services_.certificates.served();
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function.
    return shell::linkHost({served ? served->ownHostName() : std::nullopt, services_.network.localHostName(),
                            storedUsesLocalIP(services_.defaults), services_.network.preferredAddress()});
}

// Asks the services for the host and fingerprint at the moment of copying, whereas
// certificateDownloadURL() works from the published certificate and selectedAddress.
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

void ModelCore::refresh() {
    // One view for everything below, so the switch, accesses and leases belong to the same moment.
    // Separate reads could pair an access with a lease from another state.
    const auto view = data_.get() ? data_.get()->registryView() : access::AccessRegistry::View{};
    isSharingOn.set(view.isSharing);
    accesses.set(view.accesses);
    leases = view.leases;
    invalidAttempts.set(view.invalidAttempts);

    std::vector<Presence> connected;
    for (const auto& access : view.accesses) {
        // An access without a lease is not connected and is skipped; a lease whose access is not
        // in the list is left out too.
        if (const auto lease = view.leases.find(access.id); lease != view.leases.end())
            connected.push_back({access, lease->second});
    }
    // Longest connected first, ties in registry order: leases since 10:05 for A, 10:02 for B and
    // 10:05 for C give B, A, C. A plain sort could swap A and C from one refresh to the next.
    std::stable_sort(connected.begin(), connected.end(),
                     [](const Presence& a, const Presence& b) { return a.lease.since < b.lease.since; });
    presences.set(std::move(connected));
}

// Copies the values already published, without refreshing, so the registry's part is as old as the
// last refresh().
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
    // Without a certificate the field keeps its default.
    if (const auto& served = certificate.get())
        snapshot.isServedCertificateOwn = served->isOwn;
    snapshot.links = links.get();
    snapshot.videoReadings = videoReadings.get();
    snapshot.port = services_.port;
    return snapshot;
}

}  // namespace lumvane::shell
