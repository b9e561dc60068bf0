#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "model/ModelCore.h"
#include "model/ModelRows.h"

namespace lumvane::shell {

// What the windows bind to: the model's fields as properties whose change signals the model's own
// observers relay, its lists as list models, and its actions as invokable functions. It holds no
// state and makes no decision of its own. Ids are access UUIDs as text; an absent value is an
// empty text. Main thread.
class ModelObject final : public QObject {
    Q_OBJECT

    // Sharing and certificates.
    Q_PROPERTY(bool isSharing READ isSharing NOTIFY isSharingChanged)
    Q_PROPERTY(bool isSharingOn READ isSharingOn NOTIFY isSharingOnChanged)
    Q_PROPERTY(QString certificateSheet READ certificateSheet WRITE setCertificateSheet NOTIFY
                   certificateSheetChanged)
    Q_PROPERTY(QString presentedCertificateSheet READ presentedCertificateSheet NOTIFY
                   presentedCertificateSheetChanged)
    Q_PROPERTY(QString installProblem READ installProblem NOTIFY installProblemChanged)
    Q_PROPERTY(QString certificateProblem READ certificateProblem NOTIFY certificateProblemChanged)
    Q_PROPERTY(bool isCertificateOwn READ isCertificateOwn NOTIFY certificateChanged)
    Q_PROPERTY(bool isCertificateTrustedOnThisMac READ isCertificateTrustedOnThisMac NOTIFY
                   isCertificateTrustedOnThisMacChanged)
    Q_PROPERTY(QString certificateDownloadURL READ certificateDownloadURL NOTIFY certificateChanged)

    // Links.
    Q_PROPERTY(QString selectedAddress READ selectedAddress NOTIFY selectedAddressChanged)
    Q_PROPERTY(QString localIPAddress READ localIPAddress NOTIFY localIPAddressChanged)
    Q_PROPERTY(bool usesLocalIP READ usesLocalIP WRITE setUsesLocalIP NOTIFY usesLocalIPChanged)

    // The lists.
    Q_PROPERTY(lumvane::shell::ModelRows* accesses READ accesses CONSTANT)
    Q_PROPERTY(lumvane::shell::ModelRows* presences READ presences CONSTANT)
    Q_PROPERTY(lumvane::shell::ModelRows* linkItems READ linkItems CONSTANT)
    Q_PROPERTY(lumvane::shell::ModelRows* uses READ uses CONSTANT)
    Q_PROPERTY(lumvane::shell::ModelRows* lineup READ lineup CONSTANT)
    Q_PROPERTY(QString selectedAccessID READ selectedAccessID NOTIFY selectedAccessIDChanged)

    // The stage.
    Q_PROPERTY(QImage stageImage READ stageImage NOTIFY stageImageChanged)
    // The same picture greyed out, shown while sharing is off; empty when none was made.
    Q_PROPERTY(QImage stageGreyImage READ stageGreyImage NOTIFY stageGreyImageChanged)
    Q_PROPERTY(bool hasStageImage READ hasStageImage NOTIFY hasStageImageChanged)
    Q_PROPERTY(int stageQuarterTurns READ stageQuarterTurns NOTIFY stageQuarterTurnsChanged)
    Q_PROPERTY(QString stageDeviceID READ stageDeviceID NOTIFY stageDeviceIDChanged)
    Q_PROPERTY(QString shownSimulatorName READ shownSimulatorName NOTIFY shownSimulatorChanged)
    Q_PROPERTY(QSizeF screenPoints READ screenPoints NOTIFY screenPointsChanged)
    Q_PROPERTY(QString videoMessage READ videoMessage NOTIFY videoMessageChanged)
    Q_PROPERTY(bool isStageShown READ isStageShown WRITE setStageShown NOTIFY isStageShownChanged)
    // "iPhone", "iPad" or "Apple Watch": the family whose corners the mirror draws.
    Q_PROPERTY(QString stageFamily READ stageFamily NOTIFY stageGeometryChanged)
    // The mirrored screen in points, 440 × 956 when nothing tells.
    Q_PROPERTY(QSizeF stageScreenPoints READ stageScreenPoints NOTIFY stageGeometryChanged)
    // The owner's grid over the mirror, stored at once when written; the colour is its raw value.
    Q_PROPERTY(bool showsGrid READ showsGrid WRITE setShowsGrid NOTIFY gridChanged)
    Q_PROPERTY(int gridStep READ gridStep WRITE setGridStep NOTIFY gridChanged)
    Q_PROPERTY(QString gridColor READ gridColor WRITE setGridColor NOTIFY gridChanged)

    // Windows, panels and sheets.
    Q_PROPERTY(bool isWindowActive READ isWindowActive WRITE setWindowActive NOTIFY isWindowActiveChanged)
    Q_PROPERTY(bool showsLineup READ showsLineup WRITE setShowsLineup NOTIFY showsLineupChanged)
    Q_PROPERTY(bool showsPanel READ showsPanel WRITE setShowsPanel NOTIFY showsPanelChanged)
    Q_PROPERTY(
        bool isSharePresented READ isSharePresented WRITE setSharePresented NOTIFY isSharePresentedChanged)
    Q_PROPERTY(
        bool isWelcomeDecided READ isWelcomeDecided WRITE setWelcomeDecided NOTIFY isWelcomeDecidedChanged)
    Q_PROPERTY(bool isWelcomeShown READ isWelcomeShown WRITE setWelcomeShown NOTIFY isWelcomeShownChanged)
    Q_PROPERTY(QVariantMap welcomeRequest READ welcomeRequest NOTIFY welcomeRequestChanged)

    // Settings and problems.
    Q_PROPERTY(QString loginItemStatus READ loginItemStatus NOTIFY loginItemStatusChanged)
    Q_PROPERTY(QString loginItemProblem READ loginItemProblem NOTIFY loginItemProblemChanged)
    Q_PROPERTY(bool loginItemNeedsApproval READ loginItemNeedsApproval NOTIFY loginItemProblemChanged)
    Q_PROPERTY(QString notificationStatus READ notificationStatus NOTIFY notificationStatusChanged)
    Q_PROPERTY(QVariantMap app READ app NOTIFY appChanged)
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)
    Q_PROPERTY(QString accessFileProblem READ accessFileProblem NOTIFY accessFileProblemChanged)
    Q_PROPERTY(QString xcodeVersion READ xcodeVersion NOTIFY xcodeChanged)

  public:
    ModelObject(std::shared_ptr<ModelCore> model, QObject* parent = nullptr);
    ~ModelObject() override;

    bool isSharing() const { return model_->isSharing(); }
    bool isSharingOn() const { return model_->isSharingOn.get(); }
    QString certificateSheet() const;
    void setCertificateSheet(const QString& kind);
    QString presentedCertificateSheet() const;
    QString installProblem() const;
    QString certificateProblem() const;
    bool isCertificateOwn() const;
    bool isCertificateTrustedOnThisMac() const { return model_->isCertificateTrustedOnThisMac.get(); }
    QString certificateDownloadURL() const;
    QString selectedAddress() const;
    QString localIPAddress() const;
    bool usesLocalIP() const { return model_->usesLocalIP().get(); }
    void setUsesLocalIP(bool usesLocalIP) { model_->setUsesLocalIP(usesLocalIP); }
    ModelRows* accesses() const { return accesses_; }
    ModelRows* presences() const { return presences_; }
    ModelRows* linkItems() const { return linkItems_; }
    ModelRows* uses() const { return uses_; }
    ModelRows* lineup() const { return lineup_; }
    QString selectedAccessID() const;
    QImage stageImage() const;
    QImage stageGreyImage() const;
    QString stageFamily() const;
    QSizeF stageScreenPoints() const;
    bool showsGrid() const { return model_->grid().get().showsGrid; }
    void setShowsGrid(bool shows) { model_->setShowsGrid(shows); }
    int gridStep() const { return static_cast<int>(model_->grid().get().step); }
    void setGridStep(int step) { model_->setGridStep(step); }
    QString gridColor() const;
    void setGridColor(const QString& rawValue);
    bool hasStageImage() const { return model_->hasStageImage.get(); }
    int stageQuarterTurns() const { return static_cast<int>(model_->stageQuarterTurns.get()); }
    QString stageDeviceID() const;
    QString shownSimulatorName() const;
    QSizeF screenPoints() const;
    QString videoMessage() const;
    bool isStageShown() const { return model_->isStageShown.get(); }
    void setStageShown(bool shown) { model_->setStageShown(shown); }
    bool isWindowActive() const { return model_->isWindowActive.get(); }
    void setWindowActive(bool active) { model_->isWindowActive.set(active); }
    bool showsLineup() const { return model_->showsLineup.get(); }
    void setShowsLineup(bool shows) { model_->showsLineup.set(shows); }
    bool showsPanel() const { return model_->showsPanel.get(); }
    void setShowsPanel(bool shows) { model_->showsPanel.set(shows); }
    bool isSharePresented() const { return model_->isSharePresented.get(); }
    void setSharePresented(bool presented) { model_->isSharePresented.set(presented); }
    bool isWelcomeDecided() const { return model_->isWelcomeDecided.get(); }
    void setWelcomeDecided(bool decided) { model_->isWelcomeDecided.set(decided); }
    bool isWelcomeShown() const { return model_->isWelcomeShown.get(); }
    void setWelcomeShown(bool shown) { model_->isWelcomeShown.set(shown); }
    QVariantMap welcomeRequest() const;
    QString loginItemStatus() const;
    QString loginItemProblem() const;
    bool loginItemNeedsApproval() const;
    QString notificationStatus() const;
    QVariantMap app() const;
    QString saveProblem() const;
    QString accessFileProblem() const;
    QString xcodeVersion() const;

    // Sharing and certificates.
    Q_INVOKABLE void setSharing(bool on) { model_->setSharing(on); }
    Q_INVOKABLE void openCertificateSheet(const QString& kind);
    Q_INVOKABLE void installCertificateOnThisMac() { model_->installCertificateOnThisMac(); }
    Q_INVOKABLE void trustMacCertificate() { model_->trustMacCertificate(); }
    // Answers through `importFinished`.
    Q_INVOKABLE void importOwnCertificate(const QStringList& paths);
    Q_INVOKABLE void useMacCertificate() { model_->useMacCertificate(); }
    Q_INVOKABLE QString certificateExpiryText() const;

    // Accesses.
    Q_INVOKABLE bool canCreateAccess(const QString& name, const QString& simulatorID) const;
    // The new access's id, or empty with `creationFailed` telling why.
    Q_INVOKABLE QString createAccess(const QString& name, const QString& type, const QString& simulatorID,
                                     int days);
    Q_INVOKABLE void selectAccess(const QString& id);
    Q_INVOKABLE void copyLink(const QString& id);
    Q_INVOKABLE bool accessIsOn(const QString& id) const;
    Q_INVOKABLE void setPaused(const QString& id, bool paused);
    Q_INVOKABLE void setAccessType(const QString& id, const QString& type);
    Q_INVOKABLE void renewAccess(const QString& id, int days);
    Q_INVOKABLE void removeAccess(const QString& id);

    // Windows and the stage.
    Q_INVOKABLE void showSharePopover() { model_->showSharePopover(); }
    // "welcome", or "whatsNew" with the build whose notes show.
    Q_INVOKABLE void requestWelcome(const QString& kind, qint64 build);
    Q_INVOKABLE void clearWelcomeRequest() { model_->welcomeRequest.set(std::nullopt); }
    Q_INVOKABLE void selectStageDevice(const QString& identifier);
    Q_INVOKABLE void settingsPaneAppeared() { model_->settingsPaneAppeared(); }
    Q_INVOKABLE void settingsPaneDisappeared() { model_->settingsPaneDisappeared(); }
    // "touching", "watching", "idle" or "off" at `now`.
    Q_INVOKABLE QString stageMood(const QDateTime& now) const;
    // symbolName, title and detail at `now`.
    Q_INVOKABLE QVariantMap stageHeadline(const QDateTime& now) const;
    // The strip's figures: the StageFigures fields, absent ones left out, with the delay's and the
    // quality's words ("delay", "qualityName") and, only with a host choice, "localIPAddress" and
    // "canUseLocalIP".
    Q_INVOKABLE QVariantMap stageFigures() const;
    // A lineup person row at `now`: "isTouching" and "deviceAndLength"; empty for an access the
    // lineup does not list.
    Q_INVOKABLE QVariantMap lineupPerson(const QString& accessID, const QDateTime& now) const;
    // Who touches the stage at `now`, where: name, across and down (0...1 of the screen) and
    // lastTouch; empty when nobody does or the touch has no point.
    Q_INVOKABLE QVariantMap touchingPresence(const QDateTime& now) const;

    // Settings and apps.
    Q_INVOKABLE void changeLoginItem(bool on) { model_->changeLoginItem(on); }
    Q_INVOKABLE void requestNotificationPermission(const QVariantList& before, const QVariantList& after);
    Q_INVOKABLE void openApp(const QString& identifier, const QString& name);
    // Answers through `installFinished`.
    Q_INVOKABLE void installApp(const QString& path);

  Q_SIGNALS:
    void isSharingChanged();
    void isSharingOnChanged();
    void certificateSheetChanged();
    void presentedCertificateSheetChanged();
    void installProblemChanged();
    void certificateProblemChanged();
    void certificateChanged();
    void isCertificateTrustedOnThisMacChanged();
    void selectedAddressChanged();
    void localIPAddressChanged();
    void usesLocalIPChanged();
    void selectedAccessIDChanged();
    void stageImageChanged();
    void stageGreyImageChanged();
    void hasStageImageChanged();
    void stageQuarterTurnsChanged();
    void stageDeviceIDChanged();
    void shownSimulatorChanged();
    void screenPointsChanged();
    void videoMessageChanged();
    void isStageShownChanged();
    void stageGeometryChanged();
    void gridChanged();
    void isWindowActiveChanged();
    void showsLineupChanged();
    void showsPanelChanged();
    void isSharePresentedChanged();
    void isWelcomeDecidedChanged();
    void isWelcomeShownChanged();
    void welcomeRequestChanged();
    void loginItemStatusChanged();
    void loginItemProblemChanged();
    void notificationStatusChanged();
    void appChanged();
    void saveProblemChanged();
    void accessFileProblemChanged();
    void xcodeChanged();
    // The figures and the headline read these too.
    void linksChanged();
    void listedSimulatorsChanged();

    // The problem text of an import; empty on success.
    void importFinished(const QString& problem);
    // The problem text of an install; empty on success.
    void installFinished(const QString& problem);
    // Why `createAccess` made nothing, in the owner's words.
    void creationFailed(const QString& message);

  private:
    // Relays each change of `field` as `signal`, for as long as this object lives.
    template <typename T>
    void relay(const Observed<T>& field, void (ModelObject::*signal)());
    void publishAccesses();
    void publishPresences();
    void publishLinkItems();
    void publishUses();
    void publishLineup();

    std::shared_ptr<ModelCore> model_;
    ModelRows* accesses_;
    ModelRows* presences_;
    ModelRows* linkItems_;
    ModelRows* uses_;
    ModelRows* lineup_;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumvane::shell
