/*
 * Starts, shows, ends and lists a device's apps inside the scene of its main screen, and hands
 * them launch data and notifications. A built-in app is only named to the scene, which shows or
 * closes it; an installed one becomes a Running entry in running_, made by launch and destroyed
 * through terminate or with the host. Notifications for an app that does not run wait in waiting_
 * until launch delivers them. One process-wide message handler finds the app behind a console
 * message by its file URL, searching the hosts that each constructor adds to a shared list and
 * each destructor removes.
 */
#include "platform/simulator/runtime/AppHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdio>

#include "base/Log.h"
#include "platform/simulator/runtime/VirtualDevice.h"

namespace lumvane::platform {
namespace {

// The device's own apps: shown by the main screen's scene under their scene name.
struct BuiltInApp {
    std::string_view identifier;
    // Also the name given to the device's processId and compared with the scene's `openBuiltIn`,
    // so it must stay spelled as the scene spells it.
    std::string_view sceneName;
    std::string_view folder;  // under the runtime root
};
// openUrl launches the browser by the identifier written here; change the two together.
constexpr std::array<BuiltInApp, 3> kBuiltInApps = {{
    {"com.apple.mobilenotes", "Notes", "/Applications/MobileNotes.app"},
    {"com.apple.Preferences", "Settings", "/Applications/Preferences.app"},
    {"com.lumvane.browser", "Browser", "/Applications/Browser.app"},
}};

// Null means the identifier is not a built-in one. The pointer leads into the constant table, so
// it stays valid for the whole run.
const BuiltInApp* builtIn(std::string_view identifier) {
    for (const auto& app : kBuiltInApps) {
        if (app.identifier == identifier)
            return &app;
    }
    return nullptr;
}

// The hosts whose apps' console messages are routed to their log. Guarded by hostsMutex.
QMutex hostsMutex;
std::vector<AppHost*> hosts;
// Doubles as the mark that the handler is installed: once it is set, no later host installs it
// again.
QtMessageHandler previousHandler = nullptr;

// The value a launch argument list gives for "-Name value"; the last one wins.
std::optional<QString> argumentValue(const std::vector<std::string>& arguments, std::string_view name) {
    std::optional<QString> value;
    // Stops one short of the end, so a trailing "-AppleLocale" without a value is ignored. For
    // "-AppleLocale fr_FR -AppleLocale de_DE" the match at index 0 gives fr_FR and the one at
    // index 2 replaces it with de_DE.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i].size() == name.size() + 1 && arguments[i][0] == '-' &&
            std::string_view(arguments[i]).substr(1) == name) {
            value = QString::fromStdString(arguments[i + 1]);
        }
    }
    return value;
}

// "(fr, en)" or "fr" as a list of languages.
QStringList languageList(QString text) {
    // For `("fr", "en")` the brackets go first, then each part loses its spaces and quotes,
    // leaving fr and en. Empty parts are dropped, so "()" gives an empty list.
    text = text.trimmed();
    if (text.startsWith('(') && text.endsWith(')'))
        text = text.mid(1, text.size() - 2);
    QStringList languages;
    for (QString language : text.split(',', Qt::SkipEmptyParts)) {
        language = language.trimmed().remove('"');
        if (!language.isEmpty())
            languages << language;
    }
    return languages;
}

// console.log and console.debug both come as debug messages; they are the app's plain records.
const char* messageType(int type) {
    switch (type) {
        case QtInfoMsg:
            return "Info";
        // console.warn and the engine's own binding errors come as warnings and are recorded as
        // Error; console.error comes as critical and is therefore a Fault.
        case QtWarningMsg:
            return "Error";
        case QtCriticalMsg:
        case QtFatalMsg:
            return "Fault";
        default:
            return "Default";
    }
}

// The check matters because setProperty on an undeclared name would add a dynamic property to the
// object instead of doing nothing.
void setIfDeclared(QObject& root, const char* name, const QVariant& value) {
    if (root.metaObject()->indexOfProperty(name) >= 0)
        root.setProperty(name, value);
}

}  // namespace

// One started app: its bundle, process id and the scene objects made from its entry point.
struct AppHost::Running {
    AppBundle bundle;
    // Stays 0 until launch has made the root item and starts the device process.
    std::int32_t pid = 0;
    QString fileUrlPrefix;  // its QML files' URLs begin so
    std::unique_ptr<QQmlContext> context;
    std::unique_ptr<QQuickItem> item;

    ~Running() {
        // The item refers to the context: it goes first.
        if (item)
            item->setParentItem(nullptr);
        item.reset();
        context.reset();
    }
};

AppHost::AppHost(VirtualDevice& device, QQmlEngine& engine, const std::string& dataPath,
                 std::string runtimeRoot)
    : device_(device), engine_(engine), store_(dataPath), runtimeRoot_(std::move(runtimeRoot)) {
    QMutexLocker lock(&hostsMutex);
    // Installing a second time would return this same handler as the previous one, and passing a
    // message on would then call itself without end. The handler stays in place after the last
    // host is gone; with no hosts listed, messages simply fall through to the earlier handler.
    if (hosts.empty() && previousHandler == nullptr) {
        previousHandler = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                const QString file = context.file != nullptr ? QString::fromUtf8(context.file) : QString();
                // Messages from C++ carry a plain source path or no file at all, so only file URLs
                // are looked up. What no app claims goes on to the earlier handler.
                if (!file.startsWith(QStringLiteral("file://")) || !routeMessage(type, file, message)) {
                    if (previousHandler != nullptr)
                        previousHandler(type, context, message);
                }
            });
    }
    hosts.push_back(this);
}

AppHost::~AppHost() {
    {
        // The host leaves the list before its apps are destroyed, so anything their QML logs while
        // it is torn down no longer leads to a host that is going away. The lock is released
        // first, because the message handler takes the same mutex.
        QMutexLocker lock(&hostsMutex);
        hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    }
    running_.clear();
}

bool AppHost::routeMessage(int type, const QString& file, const QString& message) {
    AppHost* owner = nullptr;
    const Running* source = nullptr;
    {
        QMutexLocker lock(&hostsMutex);
        for (AppHost* host : hosts) {
            for (const auto& [identifier, app] : host->running_) {
                // The prefix ends in a slash, so a bundle folder whose name merely begins like
                // another's does not match.
                if (file.startsWith(app->fileUrlPrefix)) {
                    owner = host;
                    source = app.get();
                }
            }
        }
    }
    if (source == nullptr)
        return false;
    // An app's QML runs on the GUI thread, which is the only one that ends apps and hosts, so both
    // still live here; the record is made unlocked, as making it may log in turn.
    const std::string process = source->bundle.processName();
    owner->device_.log(process, source->bundle.path + "/" + process, "", message.toStdString(),
                       messageType(type));
    return true;
}

QQuickItem* AppHost::scene() const {
    DeviceScreen* main = device_.screen(1);
    return main != nullptr ? main->rootItem() : nullptr;
}

QVariantList AppHost::homeApps() const {
    std::vector<AppBundle> apps = store_.installed();
    // Names differing only in case compare as equal, and the stable sort then keeps them in the
    // store's order, so the home screen does not shuffle them between calls.
    std::stable_sort(apps.begin(), apps.end(), [](const AppBundle& a, const AppBundle& b) {
        return QString::fromStdString(a.shownName())
                   .compare(QString::fromStdString(b.shownName()), Qt::CaseInsensitive) < 0;
    });
    QVariantList shown;
    for (const auto& app : apps) {
        shown.append(QVariantMap{{QStringLiteral("identifier"), QString::fromStdString(app.identifier)},
                                 {QStringLiteral("name"), QString::fromStdString(app.shownName())}});
    }
    return shown;
}

core::Result<std::string, std::string> AppHost::install(const std::string& path) {
    // The device's own apps keep their identifiers.
    if (const auto bundle = AppBundle::read(path); bundle && builtIn(bundle->identifier) != nullptr)
        return core::Failure("Failed to install the app: " + bundle->identifier + " is a system app");
    LUMVANE_TRY_ASSIGN(auto installed, store_.install(path));
    // A running instance goes on with the bundle it started from, which the new install replaced.
    (void)terminate(installed.identifier);
    emit homeAppsChanged();
    return installed.identifier;
}

core::Status<std::string> AppHost::uninstall(const std::string& identifier) {
    if (builtIn(identifier) != nullptr)
        return core::Failure("The system app " + identifier + " cannot be uninstalled");
    (void)terminate(identifier);
    // Notifications still waiting would otherwise reach a later install under the same identifier.
    waiting_.erase(identifier);
    auto removed = store_.uninstall(identifier);
    if (removed)
        emit homeAppsChanged();
    return removed;
}

core::Result<std::int32_t, std::string> AppHost::launch(const protocol::LaunchRequest& request) {
    QQuickItem* shownIn = scene();
    if (shownIn == nullptr)
        return core::Failure(std::string("the device has no main screen"));
    // For a built-in app only the identifier counts: the scene shows it by name, and the request's
    // arguments, environment and `terminateRunning` are not looked at.
    if (const BuiltInApp* app = builtIn(request.identifier)) {
        const QString name =
            QString::fromUtf8(app->sceneName.data(), static_cast<qsizetype>(app->sceneName.size()));
        QMetaObject::invokeMethod(shownIn, "showBuiltIn", Q_ARG(QVariant, name));
        return device_.processId(name);
    }
    // Without `terminateRunning` the running instance is only brought forward and keeps its
    // process id; new arguments and environment do not reach it.
    if (auto found = running_.find(request.identifier); found != running_.end()) {
        if (!request.terminateRunning) {
            show(found->second.get());
            return found->second->pid;
        }
        (void)terminate(request.identifier);
    }
    auto bundle = store_.find(request.identifier);
    if (!bundle)
        return core::Failure("The app " + request.identifier + " is not installed");
    // Also for an app installed before installs were vetted for it.
    if (const auto code = AppBundle::findNativeCode(bundle->path)) {
        return core::Failure("The app " + request.identifier + " did not start: " + code->item +
                             " would load native code or files from outside the app");
    }
    auto app = std::make_unique<Running>();
    app->bundle = std::move(*bundle);
    const QUrl entry =
        QUrl::fromLocalFile(QString::fromStdString(app->bundle.path + "/" + app->bundle.entryPoint));
    app->fileUrlPrefix = QUrl::fromLocalFile(QString::fromStdString(app->bundle.path + "/")).toString();
    app->context = std::make_unique<QQmlContext>(qmlContext(shownIn));
    // Listed before its QML runs, so that what the app logs while it starts is its own.
    Running& started = *app;
    // The move leaves `app` null, so the code below goes through `started`, taken beforehand. It
    // stays valid because the map holds a pointer to the entry, not the entry itself.
    running_[request.identifier] = std::move(app);
    QQmlComponent component(&engine_, entry);
    // beginCreate builds the objects but leaves creation open until completeCreate. The component
    // must live until then, and the root's properties have to be set in between.
    std::unique_ptr<QObject> made(component.beginCreate(started.context.get()));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    // Null in two cases: nothing was made, or the root is not a visual item. In the second, the
    // begun creation still has to be completed, and the object must go before the erase below
    // destroys the context it refers to.
    if (item == nullptr) {
        if (made)
            component.completeCreate();
        made.reset();
        running_.erase(request.identifier);
        return core::Failure("The app " + request.identifier +
                             " did not start: " + component.errorString().trimmed().toStdString());
    }
    // What the app is started with, set before its bindings first run.
    QVariantMap environment;
    // Values that are not strings are skipped without failing the launch.
    for (const auto& [name, value] : request.environment.items()) {
        if (value.is_string())
            environment.insert(QString::fromStdString(name),
                               QString::fromStdString(value.get<std::string>()));
    }
    QStringList arguments;
    for (const auto& argument : request.arguments)
        arguments << QString::fromStdString(argument);
    // With TZ set to "Asia/Tokyo" in the launch environment the app gets that zone; without TZ it
    // gets the one of the system the service runs on.
    const QString zone =
        environment.value(QStringLiteral("TZ"), QString::fromUtf8(QTimeZone::systemTimeZoneId())).toString();
    setIfDeclared(*item, "timeZone", zone);
    setIfDeclared(*item, "launchArguments", arguments);
    setIfDeclared(*item, "environment", environment);
    // Set only when the argument was given, so that the app's own default for the property stands
    // otherwise. The same goes for the locale.
    if (const auto languages = argumentValue(request.arguments, "AppleLanguages"))
        setIfDeclared(*item, "languages", languageList(*languages));
    if (const auto locale = argumentValue(request.arguments, "AppleLocale"))
        setIfDeclared(*item, "locale", *locale);
    setIfDeclared(*item, "notificationsAllowed", store_.notificationsAllowed(request.identifier));
    QQuickItem* area = shownIn->property("appArea").value<QQuickItem*>();
    // An item may be anchored only to its parent or a sibling, so it has to be placed in the area
    // before it is told to fill it.
    item->setParentItem(area);
    QQmlProperty(item, QStringLiteral("anchors.fill")).write(QVariant::fromValue(area));
    // Comes after every failing return, so a launch that fails takes no process id.
    started.pid = device_.startProcess(QString::fromStdString(started.bundle.shownName()));
    component.completeCreate();
    // Ownership passes from `made` to the entry here. show and deliver both use the entry's item,
    // so they can only follow.
    started.item.reset(qobject_cast<QQuickItem*>(made.release()));
    show(&started);
    device_.log(started.bundle.processName(), started.bundle.path + "/" + started.bundle.processName(), "",
                "launched with process id " + std::to_string(started.pid), "Default");
    // The list is emptied before delivery starts, and the payloads arrive in the order they were
    // pushed. The lookup creates an empty list when nothing waited, which the erase below removes
    // again.
    for (const auto& payload : std::exchange(waiting_[request.identifier], {}))
        deliver(started, payload);
    waiting_.erase(request.identifier);
    return started.pid;
}

void AppHost::show(Running* app) {
    QQuickItem* shownIn = scene();
    if (shownIn == nullptr)
        return;
    QMetaObject::invokeMethod(shownIn, "showHosted", Q_ARG(QVariant, QVariant::fromValue(app->item.get())),
                              Q_ARG(QVariant, QString::fromStdString(app->bundle.shownName())));
}

core::Status<std::string> AppHost::terminate(const std::string& identifier) {
    if (const BuiltInApp* app = builtIn(identifier)) {
        if (QQuickItem* shownIn = scene()) {
            const QString name =
                QString::fromUtf8(app->sceneName.data(), static_cast<qsizetype>(app->sceneName.size()));
            QMetaObject::invokeMethod(shownIn, "closeBuiltIn", Q_ARG(QVariant, name));
        }
        return core::Done{};
    }
    const auto found = running_.find(identifier);
    // The store is asked only to tell the caller which of the two failures it is.
    if (found == running_.end()) {
        if (!store_.find(identifier))
            return core::Failure("The app " + identifier + " is not installed");
        return core::Failure("The app " + identifier + " is not running");
    }
    // The scene must let go of the item before the erase below destroys it.
    if (QQuickItem* shownIn = scene())
        QMetaObject::invokeMethod(shownIn, "closeHosted",
                                  Q_ARG(QVariant, QVariant::fromValue(found->second->item.get())));
    running_.erase(found);
    return core::Done{};
}

void AppHost::open(const QString& identifier) {
    protocol::LaunchRequest request;
    request.identifier = identifier.toStdString();
    // A tap on the home screen has no caller to answer, so a failure goes to the service's log.
    if (auto launched = launch(request); !launched)
        core::log("simruntimed: " + launched.error());
}

std::vector<protocol::AppListing> AppHost::listing() const {
    std::vector<protocol::AppListing> apps;
    for (const auto& app : kBuiltInApps) {
        const std::string name(app.sceneName);
        apps.push_back({std::string(app.identifier), "System", runtimeRoot_ + std::string(app.folder), name,
                        name, std::nullopt, std::nullopt});
    }
    for (const auto& bundle : store_.installed()) {
        apps.push_back({bundle.identifier, "User", bundle.path, bundle.displayName, bundle.name,
                        bundle.shortVersion, bundle.version});
    }
    return apps;
}

std::vector<protocol::DeviceProcess> AppHost::processes() {
    const auto label = [](std::string_view identifier, std::int32_t pid) {
        char suffix[32];
        // Only the low 16 bits of the process id are shown, as at least four hex digits: 70000 is
        // 0x11170 and gives "[1170]", 255 gives "[00ff]".
        std::snprintf(suffix, sizeof suffix, "[%04x][rb-legacy]", static_cast<unsigned>(pid) & 0xffffu);
        return "UIKitApplication:" + std::string(identifier) + suffix;
    };
    std::vector<protocol::DeviceProcess> jobs = {
        {device_.processId(QStringLiteral("backboardd")), 0, "com.apple.backboardd"},
        {device_.processId(QStringLiteral("SpringBoard")), 0, "com.apple.SpringBoard"},
        {std::nullopt, 0, "com.apple.mobile.installd"},
    };
    if (QQuickItem* shownIn = scene()) {
        // The scene names one open built-in app, so at most one of them is listed, and none when
        // the property is empty.
        const QString open = shownIn->property("openBuiltIn").toString();
        for (const auto& app : kBuiltInApps) {
            if (open ==
                QString::fromUtf8(app.sceneName.data(), static_cast<qsizetype>(app.sceneName.size()))) {
                const std::int32_t pid = device_.processId(open);
                jobs.push_back({pid, 0, label(app.identifier, pid)});
            }
        }
    }
    for (const auto& [identifier, app] : running_)
        jobs.push_back({app->pid, 0, label(identifier, app->pid)});
    return jobs;
}

core::Status<std::string> AppHost::changePrivacy(const protocol::PrivacyRequest& request) {
    auto changed = store_.changePrivacy(request.action, request.service, request.identifier);
    if (!changed)
        return changed;
    // The value is read back from the store, since the request may concern another service. An app
    // that does not run gets it at its next launch.
    if (const auto found = running_.find(request.identifier); found != running_.end())
        setIfDeclared(*found->second->item, "notificationsAllowed",
                      store_.notificationsAllowed(request.identifier));
    return core::Done{};
}

core::Status<std::string> AppHost::push(const std::string& identifier, const protocol::Json& payload) {
    if (!payload.is_object())
        return core::Failure(std::string("The payload is not a JSON object"));
    if (!store_.find(identifier))
        return core::Failure("The app " + identifier + " is not installed");
    if (!store_.notificationsAllowed(identifier)) {
        return core::Failure("Failed to send the notification: the app " + identifier +
                             " is not authorized to show notifications");
    }
    // Waiting counts as success too, so the caller cannot tell from the result whether the app has
    // received the payload.
    if (const auto found = running_.find(identifier); found != running_.end())
        deliver(*found->second, payload);
    else
        waiting_[identifier].push_back(payload);
    return core::Done{};
}

core::Status<std::string> AppHost::openUrl(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // "example.com/page" parses as a valid relative URL but has no scheme, so it is refused here.
    if (!address.isValid() || address.scheme().isEmpty())
        return core::Failure("The URL " + url + " is not an absolute URL");
    const QString scheme = address.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
        device_.log("SpringBoard", "/System/Library/CoreServices/SpringBoard.app/SpringBoard", "",
                    "no app opens " + scheme.toStdString() + " addresses; " + url + " was noted");
        return core::Done{};
    }
    // Set and announced before the launch, so the address is already in place when the scene is
    // told to show the browser.
    browserAddress_ = address.toString();
    emit browserAddressChanged();
    protocol::LaunchRequest request;
    request.identifier = "com.lumvane.browser";
    LUMVANE_TRY(launch(request));
    return core::Done{};
}

void AppHost::deliver(Running& app, const protocol::Json& payload) {
    // The payload goes through JSON text to become a Qt map, which QML reads as an object: for
    // {"aps": {"alert": "Hi"}} the app finds "Hi" at `payload.aps.alert`.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump()));
    const QVariant value = document.object().toVariantMap();
    // A QML function with one untyped parameter has exactly this signature. An app without one
    // loses the payload, and only the service's log tells of it.
    if (app.item->metaObject()->indexOfMethod("receive(QVariant)") < 0) {
        core::log("simruntimed: " + app.bundle.identifier + " takes no notifications");
        return;
    }
    QMetaObject::invokeMethod(app.item.get(), "receive", Q_ARG(QVariant, value));
}

}  // namespace lumvane::platform
