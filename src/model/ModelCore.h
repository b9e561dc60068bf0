#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "access/AccessRegistry.h"
#include "base/Clock.h"
#include "base/Result.h"
#include "core/ActivityFile.h"
#include "core/MacNotice.h"
#include "core/NotificationCenter.h"
#include "core/StoredSettings.h"
#include "imaging/Image.h"
#include "model/LinkMenuItem.h"
#include "model/MenuBarUse.h"
#include "model/ModelPorts.h"
#include "model/ModelSnapshot.h"
#include "model/Observed.h"
#include "model/WelcomeGate.h"
#include "simulators/Xcode.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {

// The certificate sheets of the stage window.
enum class CertificateSheetKind {
    installOnThisMac,  // trust the machine's own authority here; sharing waits for it
    reminder,          // shown once, when sharing first goes on with the machine's own authority
};

// The owner's view of everything: the one model that every window, menu and settings pane binds
// to. Plain C++; every collaborator comes in through a port. Its observed fields tell their
// observers of each change once and of an equal assignment not at all.
// Main executor only, except `reportSaveFailure`. Made once and shared: the start tasks, the
// refresh loop and the save-failure callback hold it weakly and do nothing once it is gone.
class ModelCore : public std::enable_shared_from_this<ModelCore> {
  public:
    // The collaborators, borrowed: each must outlive the model.
    struct Services {
        ModelExecutor& executor;
        platform::Defaults& defaults;  // the standard store of stored settings
        NetworkFacts& network;
        ServedCertificates& certificates;
        Clipboard& clipboard;
        StageFeeds& feeds;
        KeepAwake& keepAwake;
        LoginItem& loginItem;
        AppServices& apps;
        const core::Clock& clock;
        std::function<simulators::Xcode()> findXcode;      // may block; run in the background
        std::uint16_t port = LaunchOptions::kDefaultPort;  // the page server's
        // The machine's own language, in which the owner reads what pages are told.
        core::Language machineLanguage = core::Language::english;
    };

    // Loads the registry and activity records; may block (it may read the keychain).
    using Loader = std::function<std::shared_ptr<ModelData>()>;
    // Data already loaded, attached before `make` returns, or a loader run in the background.
    using DataSource = std::variant<std::shared_ptr<ModelData>, Loader>;

    // Builds the model: initial values, the launch language captured, the stored "usesLocalIP"
    // applied (which computes the link host), the data attached or its loading started, the
    // Xcode lookup started, one refresh, then the refresh loop every second. Waits for no task.
    static std::shared_ptr<ModelCore> make(Services services, DataSource source);

    ModelCore(const ModelCore&) = delete;
    ModelCore& operator=(const ModelCore&) = delete;

    // The registry, as last refreshed (empty, sharing off, while no data is attached).
    Observed<bool> isSharingOn{false};
    Observed<std::vector<access::Access>> accesses;
    std::map<access::Uuid, access::Lease> leases;  // not observed
    Observed<std::unordered_map<std::string, access::InvalidAttempts>> invalidAttempts;
    Observed<std::vector<Presence>> presences;  // the accesses that have a lease, oldest lease first
    Observed<std::vector<MenuBarUse>> menuBarUses;
    Observed<std::vector<LinkMenuItem>> linkItems;

    // Links and certificate.
    Observed<std::optional<std::string>> selectedAddress;  // the host of access links
    Observed<std::optional<std::string>> localIPAddress;
    Observed<std::optional<certificates::ServedCertificate>> certificate;
    Observed<std::optional<std::string>> certificateProblem;
    Observed<bool> isCertificateTrustedOnThisMac{false};
    Observed<std::optional<std::string>> installProblem;

    // Problems and the machine.
    Observed<std::string> videoMessage;  // "common_msg_starting" until the stage feed tells more
    Observed<core::NotificationAuthorization> notificationStatus{
        core::NotificationAuthorization::notDetermined};
    Observed<std::optional<std::string>> saveProblem;
    Observed<std::optional<std::string>> accessFileProblem;
    Observed<std::optional<simulators::Xcode>> xcode;
    Observed<LoginItemStatus> loginItemStatus{LoginItemStatus::notRegistered};
    Observed<std::optional<LoginItemProblem>> loginItemProblem;
    Observed<std::optional<OpenApp>> app;  // open in the shown simulator, read by the settings check

    // Simulators and the stage.
    Observed<std::unordered_map<access::VideoHolder, picture::VideoLink>> links;
    Observed<std::unordered_map<access::VideoHolder, picture::VideoReading>> videoReadings;
    Observed<core::ActivityFile> activity;
    Observed<std::optional<simulators::Simulator>> shownSimulator;
    Observed<std::optional<std::vector<simulators::Simulator>>> listedSimulators;  // none before a listing
    Observed<std::optional<std::string>> stageDeviceID;
    Observed<StageLineup> lineup{StageLineup::empty()};
    Observed<std::optional<simulators::Size>> screenPoints;
    Observed<bool> hasStageImage{false};  // follows `stageImage`
    Observed<std::int64_t> stageQuarterTurns{0};

    // Windows, panels and sheets.
    Observed<bool> isStageShown{false};
    Observed<bool> isWindowActive{false};
    Observed<std::optional<access::Uuid>> selectedAccessID;
    Observed<bool> showsLineup{true};
    Observed<bool> showsPanel{true};
    Observed<bool> isSharePresented{false};
    Observed<bool> isWelcomeDecided{false};
    Observed<bool> isWelcomeShown{false};
    Observed<std::optional<WelcomeGate::Sheet>> welcomeRequest;
    Observed<std::optional<CertificateSheetKind>> certificateSheet;

    // Whether links use the local IPv4 address. Setting it always stores the setting and
    // recomputes `selectedAddress`, even when the value stays.
    const Observed<bool>& usesLocalIP() const { return usesLocalIP_; }
    void setUsesLocalIP(bool usesLocalIP);

    // The owner's grid over the mirrored screen, read from the stored settings at start. Each
    // setter stores at once (clamped where the store clamps), which the pages' status reads too.
    const Observed<core::StoredGridSettings>& grid() const { return grid_; }
    void setShowsGrid(bool shows);
    void setGridStep(std::int64_t step);
    void setGridColor(core::GridColor color);

    // The newest stage picture, shared rather than copied; `hasStageImage` follows it.
    const Observed<std::shared_ptr<const imaging::Image>>& stageImage() const { return stageImage_; }
    // Beside it, the same picture greyed out, which the stage shows while sharing is off: made off
    // the main thread with each frame while sharing is off, and for the picture shown when sharing
    // goes off. None for a frame that came while sharing was on, or until it is made.
    const Observed<std::shared_ptr<const imaging::Image>>& stageGreyImage() const { return stageGreyImage_; }
    void setStageImage(std::shared_ptr<const imaging::Image> image,
                       std::shared_ptr<const imaging::Image> greyImage = nullptr);

    // The data, once attached; none before.
    const Observed<std::shared_ptr<ModelData>>& data() const { return data_; }
    // The clock the model reads the time from; what the views work their dates out at.
    const core::Clock& clock() const { return services_.clock; }
    // Stores the loaded data, publishes its load problem, installs the save-failure report and
    // refreshes.
    void attachData(std::shared_ptr<ModelData> data);

    // The opener the window scene hands in. A window asked for before it existed opens at once.
    void setOpenMainWindow(std::function<void()> open);
    bool isMainWindowAsked = false;  // a window was asked for before there was an opener

    // A settings pane came on screen or left it; the count never goes below zero.
    void settingsPaneAppeared();
    void settingsPaneDisappeared();
    // A shown settings pane became active again: re-reads what it shows at once.
    void settingsPaneActivated();
    int shownSettingsPanes() const { return shownSettingsPanes_; }

    // The host for links: the own certificate's name, else the chosen local address or the local
    // host name.
    std::optional<std::string> linkHost() const;

    // Puts the access's link on the clipboard: the link host (or "localhost"), the page server's
    // port and the served certificate's fingerprint, when one is served.
    void copyLinkToPasteboard(const access::Access& access);
    // Where visitors download the Mac certificate; none while no certificate or the user's own is
    // served.
    std::optional<std::string> certificateDownloadURL() const;

    // Publishes what the registry holds now (the empty view while no data is attached).
    void refresh();

    // Told by the secure store, on its own queue, that a save was refused: publishes
    // "accesses_msg_data_not_saved" on the main executor while the model lives. Thread-safe.
    void reportSaveFailure(platform::KeychainStatus status);

    // The published values as one snapshot, for the names, moods and figures.
    ModelSnapshot snapshot() const;

    // Accesses. Each action that changes the registry does nothing without data and ends with a
    // refresh.

    // Whether the share popover may create an access with this name on that simulator.
    bool canCreateAccess(std::string_view name, const std::optional<std::string>& simulatorID) const;
    // Creates an access valid `days` days (0: no expiry) and selects it. Refreshes also on
    // failure, except without data (noSecret).
    core::Result<access::Access, access::AccessCreationError> createAccess(
        std::string_view name, access::AccessType type, const std::optional<std::string>& simulatorID,
        std::int64_t days);
    // Opens the panel and selects the id (kept even when no access has it), moving the stage to
    // the simulator the access shows.
    void selectAccess(const std::optional<access::Uuid>& id);
    // The registry as last published.
    access::AccessRegistry::View registryView() const;
    // Puts the access's link on the clipboard; nothing for an unknown id.
    void copyLink(const access::Uuid& id);
    // True for a known access that is not paused.
    bool accessIsOn(const access::Uuid& id) const;
    void setPaused(const access::Uuid& id, bool isPaused);
    void setAccessType(const access::Access& access, access::AccessType type);
    // A new expiry `days` days from now; 0: no expiry.
    void renewAccess(const access::Uuid& id, std::int64_t days);
    // Removes the access; a selection of it goes too.
    void removeAccess(const access::Uuid& id);
    // The owner clicked a notice about the access: "renew" renews an expired access by the
    // stored default days; then the access (or nothing) is selected and the window opens.
    void answerNotice(const std::optional<core::MacNotice::Action>& action,
                      const std::optional<access::Uuid>& id);
    // Makes the simulator the stage's, stores the choice and clears the stage picture.
    void setStageDevice(const std::string& identifier);

    // Sharing and certificates.

    // The sharing switches show this: on, unless waiting for the install sheet.
    bool isSharing() const;
    // Turns sharing on or off. Turning it on needs the user's own certificate served or the
    // machine's own authority trusted here (read in the background, since the certificate database
    // can be slow to open; a later switch replaces a turn-on still waiting for it); otherwise the
    // install sheet opens and sharing stays off. The first time it goes on with the machine's
    // authority, the reminder sheet opens. Nothing without data.
    void setSharing(bool on);
    // Closes the share popover and opens the sheet in the main window.
    void openCertificateSheet(CertificateSheetKind kind);
    // The sheet the stage window presents: none until the welcome has decided and while it shows.
    std::optional<CertificateSheetKind> presentedCertificateSheet() const;
    // The install sheet's button: asks for trust, then turns sharing on, or shows the problem.
    // `done` (may be empty) runs on the main executor at the end.
    void installCertificateOnThisMac(std::function<void()> done = {});
    // Asks for the machine's own authority to be trusted here, in the background.
    void trustMacCertificate(std::function<void()> done = {});
    // Serves the user's own certificate from the chosen files; `done` gets none on success, else
    // the problem text.
    void importOwnCertificate(std::vector<std::string> paths,
                              std::function<void(std::optional<std::string>)> done = {});
    // Serves the machine's own certificate again.
    void useMacCertificate(std::function<void()> done = {});
    // Reads what the settings show that is slow to change: the trust of the machine's authority.
    void refreshSettingsState();

    // Settings.

    // Switches opening at login; a failure is logged and shown as `loginItemProblem`.
    void changeLoginItem(bool on);
    // After a change of the notice switches: asks the owner for permission only while it is
    // undetermined and some switch went from off to on, then publishes the answer. `done` (may be
    // empty) runs on the main executor at the end, asked or not.
    void requestNotificationPermission(std::vector<bool> before, std::vector<bool> after,
                                       std::function<void()> done = {});

    // Reads what the welcome's questions depend on: whether the application may post notices (in
    // the background) and the login item's status; publishes both, then runs `done` on the main
    // executor while the model lives.
    void readFirstRunState(std::function<void()> done);

    // Apps of the shown simulator.

    // Launches the app in the simulator (a running copy restarts) and reads the open app again.
    void openApp(const OpenApp& app, const simulators::Simulator& simulator, std::function<void()> done = {});
    // The user apps of the shown simulator, read in the background and handed to `done` on the
    // main executor while the model lives; empty without a shown simulator.
    void listInstalledApps(std::function<void(std::vector<OpenApp>)> done);
    // Installs the build at `path` in the shown simulator; `done` gets none on success, else the
    // text to show.
    void installApp(std::string path, std::function<void(std::optional<std::string>)> done = {});

    // Windows and the stage.

    // Opens the main window, or asks for it until the window scene hands in its opener.
    void openMainWindow();
    // Opens the share popover in the main window while sharing is on.
    void showSharePopover();
    // Asks for the welcome or what's-new sheet in the main window.
    void requestWelcome(WelcomeGate::Sheet sheet);
    // The stage's simulator choice; none and the current one change nothing.
    void selectStageDevice(const std::optional<std::string>& identifier);
    // The stage window came on screen or left it; hidden, it lets go of the stage feed.
    void setStageShown(bool shown);
    // The holder's picture figure: a video reading at the best quality, else its frame link.
    std::optional<picture::VideoLink> linkFigure(const access::VideoHolder& holder) const;
    // The warning of a served certificate that expires within 14 days of `now`.
    std::optional<std::string> certificateExpiryText(core::WallTime now) const;
    // Hands a frame of `feed` to the stage picture: the newest waits while one is converted, off
    // the main executor; a frame of a feed that is no longer the stage's is dropped.
    void acceptStageFrame(picture::FrameRef frame, const std::shared_ptr<StageFeed>& feed);
    // The device whose frame `stageImage` shows.
    const std::optional<std::string>& stageImageDeviceID() const { return stageImageDeviceID_; }

  private:
    explicit ModelCore(Services services);

    void start(DataSource source);
    // Greys the picture shown, once, when sharing is off and it has no grey picture yet.
    void greyStagePicture();
    void scheduleRefresh();
    void keepMacAwake(bool inUse);
    void followStageFeed(const std::shared_ptr<StageFeed>& feed);
    void convertStageFrames();
    void readVideoReadings();
    void runSettingsCheck();
    // Reads in the background whether the machine's own authority is trusted here, and publishes it.
    void readTrust();
    // Switches the registry's sharing; `isReminderDue`: the reminder sheet opens after it goes on.
    void switchSharing(bool on, bool isReminderDue);
    // The rest of turning sharing on with the machine's own authority, once its trust is known.
    void sharingTrustRead(bool isTrusted);
    // The rest of a settings check once the open app of `shown` is known: the app is published
    // while the stage still shows `shown`, then the notification permission is read.
    void finishSettingsCheck(const std::optional<simulators::Simulator>& shown, std::optional<OpenApp> found);
    // Work for the main executor after a certificate change: while the model lives, reads the
    // settings state, refreshes, then runs `done` (may be empty).
    std::function<void()> settingsChanged(std::function<void()> done);

    Services services_;
    Observed<bool> usesLocalIP_{false};
    Observed<std::shared_ptr<const imaging::Image>> stageImage_;
    Observed<core::StoredGridSettings> grid_;
    Observed<std::shared_ptr<const imaging::Image>> stageGreyImage_;
    Observed<std::shared_ptr<ModelData>> data_;
    std::function<void()> openMainWindow_;
    int shownSettingsPanes_ = 0;

    bool activityToken_ = false;            // the machine is held awake
    std::shared_ptr<StageFeed> stageFeed_;  // while the stage window follows it
    std::optional<std::string> stageImageDeviceID_;
    // The newest frame not yet converted, with the feed it came from.
    std::optional<std::pair<picture::FrameRef, std::shared_ptr<StageFeed>>> pendingStageFrame_;
    bool isStageFrameConverting_ = false;
    bool isStageGreying_ = false;
    std::optional<core::BootTime> lastAppCheck_;  // none: the next settings check runs at once
    bool isReadingVideo_ = false;
    bool isCheckingSettings_ = false;  // a settings check has not ended yet
    bool isSettingsCheckDue_ = false;  // another was asked for meanwhile
    bool isReadingTrust_ = false;
    bool isTrustReadDue_ = false;
    // Counts the sharing switches: a turn-on waiting for the trust read goes on only while it is
    // the last.
    std::uint64_t sharingSwitches_ = 0;
};

}  // namespace lumvane::shell
