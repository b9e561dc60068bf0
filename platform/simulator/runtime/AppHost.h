#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/simulator/AppProtocol.h"
#include "platform/simulator/DeviceApps.h"

class QQmlContext;
class QQmlEngine;
class QQuickItem;

namespace lumvane::platform {

class VirtualDevice;

// Runs a device's apps inside its main screen's scene: the installed ones, each from its bundle's
// QML entry point in a context of its own, and the device's built-in apps. Apps share the service's
// process, so each learns its own language, locale, time zone and launch arguments through the
// properties its root item declares (`languages`, `locale`, `timeZone`, `launchArguments`,
// `environment`, `notificationsAllowed`); a push reaches it through its root's `receive(payload)`;
// what its QML writes with console.* becomes the app's own log records. The scene sees the host as
// the context property `apps`. Thread rule: GUI thread only.
class AppHost : public QObject {
    Q_OBJECT
    // The installed apps the home screen shows: [{identifier, name}] ordered by name.
    Q_PROPERTY(QVariantList homeApps READ homeApps NOTIFY homeAppsChanged)
    // The address the browser shows.
    Q_PROPERTY(QString browserAddress READ browserAddress NOTIFY browserAddressChanged)
  public:
    // Borrows `device` and `engine`, which must outlive the host. The scene is the main screen's.
    // `runtimeRoot` is the folder the device's own apps are listed under.
    AppHost(VirtualDevice& device, QQmlEngine& engine, const std::string& dataPath, std::string runtimeRoot);
    ~AppHost() override;

    DeviceApps& store() { return store_; }
    QVariantList homeApps() const;
    QString browserAddress() const { return browserAddress_; }

    core::Result<std::string, std::string> install(const std::string& path);
    core::Status<std::string> uninstall(const std::string& identifier);
    // Brings the app to the front, starting it when it does not run (or ending it first when
    // `terminateRunning`). Its process id, or the text the caller sees.
    core::Result<std::int32_t, std::string> launch(const protocol::LaunchRequest& request);
    core::Status<std::string> terminate(const std::string& identifier);
    std::vector<protocol::AppListing> listing() const;
    std::vector<protocol::DeviceProcess> processes();
    core::Status<std::string> changePrivacy(const protocol::PrivacyRequest& request);
    core::Status<std::string> push(const std::string& identifier, const protocol::Json& payload);
    // Opens an absolute URL: an http or https one in the browser; others the device only notes in its
    // log, having no app for them. Fails with the text the caller sees when it is not an absolute URL.
    core::Status<std::string> openUrl(const std::string& url);

    // Opens an installed or built-in app from the home screen.
    Q_INVOKABLE void open(const QString& identifier);

  signals:
    void homeAppsChanged();
    void browserAddressChanged();

  private:
    struct Running;
    QQuickItem* scene() const;
    void show(Running* app);
    void deliver(Running& app, const protocol::Json& payload);
    // Makes a console message of an app's QML file (`file` is its URL) a log record of that app.
    // False when no app of any device has that file.
    static bool routeMessage(int type, const QString& file, const QString& message);

    VirtualDevice& device_;
    QQmlEngine& engine_;
    DeviceApps store_;
    std::string runtimeRoot_;
    QString browserAddress_;
    std::map<std::string, std::unique_ptr<Running>> running_;
    // Notifications for apps that do not run, delivered when they start.
    std::map<std::string, std::vector<protocol::Json>> waiting_;
};

}  // namespace lumvane::platform
