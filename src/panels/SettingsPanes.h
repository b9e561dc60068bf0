#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {
class ModelCore;
}

namespace lumvane::panels {

// What the settings window and the certificate sheets show beside the model's own fields: the
// stored settings with their allowed choices, this computer's facts, the served certificate's
// summary, and the operations whose end a view waits for. The stored values are read anew on
// each change of the store. Main thread.
class SettingsPanes final : public QObject {
    Q_OBJECT

    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(QStringList idleLabels READ idleLabels CONSTANT)
    Q_PROPERTY(QStringList expiryLabels READ expiryLabels CONSTANT)
    Q_PROPERTY(QStringList activityLabels READ activityLabels CONSTANT)
    Q_PROPERTY(int idleChoice READ idleChoice NOTIFY storedChanged)
    Q_PROPERTY(int expiryChoice READ expiryChoice NOTIFY storedChanged)
    Q_PROPERTY(int activityChoice READ activityChoice NOTIFY storedChanged)
    Q_PROPERTY(int languageChoice READ languageChoice NOTIFY storedChanged)
    Q_PROPERTY(bool showsRestartRow READ showsRestartRow NOTIFY storedChanged)
    Q_PROPERTY(QString appearance READ appearance NOTIFY storedChanged)
    Q_PROPERTY(bool showsMenuBarIcon READ showsMenuBarIcon NOTIFY storedChanged)
    Q_PROPERTY(QVariantList noticeSwitches READ noticeSwitches NOTIFY storedChanged)
    Q_PROPERTY(QString systemName READ systemName CONSTANT)
    Q_PROPERTY(QString systemVersion READ systemVersion CONSTANT)
    Q_PROPERTY(bool isXcodeOK READ isXcodeOK NOTIFY xcodeChanged)
    Q_PROPERTY(QString xcodeDetail READ xcodeDetail NOTIFY xcodeChanged)
    Q_PROPERTY(bool hasCertificate READ hasCertificate NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateName READ certificateName NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateExpires READ certificateExpires NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateFingerprint READ certificateFingerprint NOTIFY certificateChanged)
    Q_PROPERTY(QString authorityName READ authorityName NOTIFY certificateChanged)
    Q_PROPERTY(QString ownCertificateName READ ownCertificateName NOTIFY certificateChanged)
    Q_PROPERTY(
        bool isInstallingCertificate READ isInstallingCertificate NOTIFY isInstallingCertificateChanged)
    // The shown simulator's user apps: {identifier, name, label}, as last loaded.
    Q_PROPERTY(QVariantList apps READ apps NOTIFY appsChanged)

  public:
    SettingsPanes(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults, std::uint16_t port,
                  std::optional<std::string> launchLanguage, QObject* parent = nullptr);
    ~SettingsPanes() override;

    int port() const { return port_; }
    QStringList idleLabels() const;
    QStringList expiryLabels() const;
    QStringList activityLabels() const;
    int idleChoice() const;
    int expiryChoice() const;
    int activityChoice() const;
    int languageChoice() const;
    bool showsRestartRow() const;
    QString appearance() const;
    bool showsMenuBarIcon() const;
    QVariantList noticeSwitches() const;
    QString systemName() const;
    QString systemVersion() const;
    bool isXcodeOK() const;
    QString xcodeDetail() const;
    bool hasCertificate() const;
    QString certificateName() const;
    QString certificateExpires() const;
    QString certificateFingerprint() const;
    QString authorityName() const;
    QString ownCertificateName() const;
    bool isInstallingCertificate() const { return isInstallingCertificate_; }
    QVariantList apps() const { return apps_; }

    // Loads the shown simulator's apps again; a load that a newer one overtook is dropped.
    Q_INVOKABLE void loadApps();
    // "Name 1.0 (7) · com.example.name".
    static QString appLabel(const QString& name, const QString& version, const QString& build,
                            const QString& identifier);

    // The Sessions pickers: "idleMinutes", "defaultExpiryDays" or "activityDays".
    Q_INVOKABLE void choosePeriod(const QString& key, int index);
    Q_INVOKABLE void chooseLanguage(int index);
    // "system", "light" or "dark"; the application applies it when the store tells of it.
    Q_INVOKABLE void chooseAppearance(const QString& appearance);
    Q_INVOKABLE void setShowsMenuBarIcon(bool shows);
    // Stores one switch and asks for permission when the change calls for it.
    Q_INVOKABLE void setNoticeSwitch(int index, bool on);
    // The install sheet's button: one installation at a time; `certificateInstalled` tells its end.
    Q_INVOKABLE void installCertificate();
    // The welcome's question: asks for permission; `notificationsAnswered` tells the end.
    Q_INVOKABLE void askNotifications();
    // Opens the product's contact page in the browser; nothing when the build names none.
    Q_INVOKABLE void sendFeedback() const;
    // The window became active again: the state it shows is read at once.
    Q_INVOKABLE void refreshNow();
    // The local paths of chosen files, in their order; addresses of other kinds are left out.
    Q_INVOKABLE QStringList localPaths(const QList<QUrl>& urls) const;
    // What a drop or a chosen folder installs: {installPath} for the first local ".app" folder,
    // {notAppName} naming the first item when none is one, nothing when nothing came.
    Q_INVOKABLE QVariantMap acceptDrop(const QList<QUrl>& urls) const;
    // "Foo.app" and "Foo" of "/tmp/Foo.app/".
    Q_INVOKABLE QString fileName(const QString& path) const;
    Q_INVOKABLE QString buildName(const QString& path) const;

  Q_SIGNALS:
    void storedChanged();
    void xcodeChanged();
    void certificateChanged();
    void isInstallingCertificateChanged();
    void appsChanged();
    void certificateInstalled();
    void notificationsAnswered();

  private:
    std::shared_ptr<shell::ModelCore> model_;
    platform::Defaults& defaults_;
    std::uint16_t port_;
    std::optional<std::string> launchLanguage_;
    bool isInstallingCertificate_ = false;
    QVariantList apps_;
    std::uint64_t appsLoad_ = 0;
    std::uint64_t storeObserver_ = 0;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumvane::panels
