/*
 * Assembles the window layer around the model and keeps it in step with stored settings. The
 * constructor builds the command, tray and pane objects first, hands them to the QML engine by
 * name, and only then loads the main window, since the views read those names while loading. Later
 * changes arrive through an observer on the defaults, which queues them to the main thread for
 * settingChanged. Teardown relies on member order: the engine goes first, then its pending
 * deletions, then the objects the views were reading.
 */
#include "app/ShellWindows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSystemTrayIcon>
#include <QUrl>
#include <mutex>

#include "model/AboutCredits.h"
#include "model/ModelCore.h"
#include "model/ModelObject.h"
#include "model/StoredPreferences.h"
#include "panels/SettingsPanes.h"
#include "panels/WelcomePresenter.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::shell {
namespace {

// The returned callbacks hold `defaults` by reference, so it must outlive the commands. Tray
// availability is given twice: as a value taken now, and as a callback that asks again at each
// call.
ShellCommands::Services commandServices(const std::shared_ptr<ModelCore>& model, platform::Defaults& defaults,
                                        const ShellWindows::Launch& launch) {
    const auto folder = launch.creditsFolder;
    return {model,
            [&defaults] { return defaults.boolean("showsMenuBarIcon").value_or(true); },
            QSystemTrayIcon::isSystemTrayAvailable(),
            launch.quit,
            launch.executable,
            launch.arguments,
            aboutCredits([&folder](std::string_view name) { return readBundleText(folder, name); }),
            [] { return QSystemTrayIcon::isSystemTrayAvailable(); }};
}

// The engine's own object of `name`, which the engine never deletes.
QObject* engineObject(QQmlEngine* engine, const char* name) {
    auto* object = engine->property(name).value<QObject*>();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// The look and the texts that the views read as "Theme", "Texts" and "Appearance": the objects of the
// windows whose engine asks. Registered once for the process, so that windows made after earlier
// ones were destroyed read their own; the style, too, is chosen once, before any view loads.
void registerWindowSingletons() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The controls draw with the application palette, which the appearance sets.
        QQuickStyle::setStyle("Fusion");
        // The callbacks capture nothing, as the registration lasts for the whole process; each
        // finds its object through the engine it is given.
        qmlRegisterSingletonType<Theme>("Lumvane", 1, 0, "Theme", [](QQmlEngine* engine, QJSEngine*) {
            return engineObject(engine, "Theme");
        });
        qmlRegisterSingletonType<ViewTexts>("Lumvane", 1, 0, "Texts", [](QQmlEngine* engine, QJSEngine*) {
            return engineObject(engine, "Texts");
        });
        qmlRegisterSingletonType<AppearancePalette>(
            "Lumvane", 1, 0, "Appearance",
            [](QQmlEngine* engine, QJSEngine*) { return engineObject(engine, "Appearance"); });
    });
}

}  // namespace

ShellWindows::ShellWindows(std::shared_ptr<ModelCore> model, ModelObject& modelObject, QObject& panels,
                           QObject& inspector, platform::Defaults& defaults, Theme& theme,
                           AppearancePalette& appearance, Launch launch, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      defaults_(defaults),
      appearance_(appearance),
      commands_(commandServices(model_, defaults, launch)),
      tray_(model_, commands_, updates_),
      panes_(
          std::make_unique<panels::SettingsPanes>(model_, defaults, launch.port, launchLanguage(defaults))),
      welcome_(std::make_unique<panels::WelcomePresenter>(
          model_, defaults, *panes_,
          panels::WelcomePresenter::Launch{panels::parseBuildNumber(LUMVANE_BUILD_NUMBER), LUMVANE_VERSION,
                                           launch.everyWelcomeScreen})) {
    registerWindowSingletons();
    // The property names are the ones engineObject looks up. Setting them after the load would be
    // too late for a view that reads a singleton while it is created.
    engine_.setProperty("Theme", QVariant::fromValue<QObject*>(&theme));
    engine_.setProperty("Texts", QVariant::fromValue<QObject*>(&texts_));
    engine_.setProperty("Appearance", QVariant::fromValue<QObject*>(&appearance_));
    engine_.setInitialProperties({{"model", QVariant::fromValue<QObject*>(&modelObject)},
                                  {"shell", QVariant::fromValue<QObject*>(&commands_)},
                                  {"panels", QVariant::fromValue<QObject*>(&panels)},
                                  {"inspector", QVariant::fromValue<QObject*>(&inspector)},
                                  {"updates", QVariant::fromValue<QObject*>(&updates_)},
                                  {"panes", QVariant::fromValue<QObject*>(panes_.get())},
                                  {"welcome", QVariant::fromValue<QObject*>(welcome_.get())}});
    engine_.load(QUrl("qrc:/lumvane/qml/MainWindow.qml"));
    // The window is on screen: a window asked for before now opens at once.
    model_->setOpenMainWindow([this] { commands_.openMainWindow(); });

    // A notification may still be in the event queue when the windows are destroyed. The guarded
    // pointer is then null and the queued call does nothing; a plain `this` would dangle.
    QPointer<ShellWindows> self(this);
    settingsObserver_ = defaults_.observe([self](const std::string& key) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key] {
                if (self)
                    self->settingChanged(key);
            },
            Qt::QueuedConnection);
    });
}

ShellWindows::~ShellWindows() {
    // Both callbacks reach into this object, so they are withdrawn while its members still exist.
    defaults_.unobserve(settingsObserver_);
    model_->setOpenMainWindow({});
}

ShellWindows::DeferredDeletes::~DeferredDeletes() {
    // A null receiver means every object of this thread with a deletion pending, and the event
    // type keeps other queued events from being delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Only the key travels with the notification: the appearance is read from the defaults again here,
// so queued changes in a row all end at the latest value. Keys other than these two are ignored.
void ShellWindows::settingChanged(const std::string& key) {
    if (key == "showsMenuBarIcon")
        commands_.menuBarIconSettingChanged();
    else if (key == "appearance")
        appearance_.setAppearance(storedAppearance(defaults_));
}

}  // namespace lumvane::shell
