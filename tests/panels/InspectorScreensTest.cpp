#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "model/ModelFakes.h"
#include "model/ModelObject.h"
#include "panels/InspectorObject.h"
#include "panels/PanelFakes.h"
#include "panels/PanelsObject.h"
#include "shell/Theme.h"
#include "shell/ViewTexts.h"
#include "stage/StageRules.h"
#include "support/QtWidgetsEnvironment.h"
#include "support/ScreenSingletons.h"
#include "support/ViewWarnings.h"

namespace lumvane::panels {
namespace {

using namespace std::chrono_literals;

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::QtWidgetsEnvironment);

// Renders the stage with its inspector over a model with a connected, a paused and an expired
// access and a week of activity, in both languages and appearances, for a person to look at: the
// share popover's form and link, the accesses card with the details and the QR code, and the
// activity card. The pictures go to $LUMVANE_SCREENSHOTS, else to "screens" in the working folder.
// Each picture must show what it is named after (its popover open), and the views may print no
// warning while they are drawn.
class InspectorScreensTest : public ::testing::Test, protected shell::ModelWorld {
  protected:
    InspectorScreensTest() {
        data = std::make_shared<shell::FakeData>();
        const auto now = core::Clock::system().now();
        auto ana = shell::anAccess(1, "Ana Núñez");
        auto ben = shell::anAccess(2, "ben");
        ben.isPaused = true;
        auto cleo = shell::anAccess(3, "Cleo");
        cleo.expiresAt = now - 3h;
        data->view.isSharing = true;
        data->view.accesses = {ana, ben, cleo, shell::aLocalAccess(4)};
        data->view.leases[ana.id] = shell::aLease("browser-ana", now - 65min);
        for (int day = 0; day < 7; ++day) {
            const auto start = now - std::chrono::hours(24 * day + 2);
            data->activityFile.sessions.push_back({core::Uuid::random(), ana.id, ana.name, "Chromium",
                                                   "192.168.1.20", false, start,
                                                   start + minutes(20 + 9 * day)});
        }
        model = shell::ModelCore::make(services(), data);
        model->listedSimulators.set(std::vector{shell::aSimulator("A", "iPhone 16")});
        model->stageDeviceID.set("A");
        model->refresh();
        model->activity.set(data->activityFile);
        model->selectedAccessID.set(ana.id);
        modelObject = std::make_unique<shell::ModelObject>(model);
        panels = std::make_unique<panels::PanelsObject>(model, defaults, chooser);
        inspector =
            std::make_unique<InspectorObject>(model, [](const access::VideoHolder&) { return std::nullopt; });
        testing::useScreenSingletons(theme, texts);
        stage::registerStageTypes();
        panels::registerPanelTypes();
        folder =
            qEnvironmentVariable("LUMVANE_SCREENSHOTS", QDir::current().filePath(QStringLiteral("screens")));
        QDir().mkpath(folder);
    }
    ~InspectorScreensTest() override { core::setLanguageOverride(std::nullopt); }

    static std::chrono::minutes minutes(int count) { return std::chrono::minutes(count); }

    // Loads the stage in the main window's size and runs `prepare` on it once it shows.
    std::unique_ptr<QQmlApplicationEngine> load(const QString& prepare) {
        auto engine = std::make_unique<QQmlApplicationEngine>();
        engine->setInitialProperties({{"model", QVariant::fromValue<QObject*>(modelObject.get())},
                                      {"panels", QVariant::fromValue<QObject*>(panels.get())},
                                      {"inspector", QVariant::fromValue<QObject*>(inspector.get())}});
        engine->loadData(QStringLiteral("import QtQuick\nimport Lumvane\nimport \"qrc:/lumvane/qml\"\n"
                                        "import \"qrc:/lumvane/panels\"\n"
                                        "ThemedWindow { id: window; visible: true; width: 1180; height: 740\n"
                                        "required property QtObject model; required property QtObject "
                                        "panels; required property QtObject inspector\n"
                                        "StageView { id: stage; anchors.fill: parent; model: window.model;"
                                        " panels: window.panels; inspector: window.inspector;"
                                        " rail: parts.rail; shareContent: parts.shareContent }\n"
                                        "StagePanelParts { id: parts; model: window.model;"
                                        " panels: window.panels; inspector: window.inspector }\n"
                                        "Timer { interval: 300; running: true; onTriggered: { %1 } } }")
                             .arg(prepare)
                             .toUtf8());
        return engine;
    }
    static void settle(int milliseconds) {
        QEventLoop settle;
        QTimer::singleShot(milliseconds, &settle, &QEventLoop::quit);
        settle.exec();
    }

    // Whether an item named `name` is drawn under `item` (popups draw on the window's overlay).
    static bool isShown(const QQuickItem* item, const QString& name) {
        if (!item->isVisible())
            return false;
        if (item->objectName() == name)
            return true;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(),
                           [&name](const QQuickItem* child) { return isShown(child, name); });
    }

    // Renders the stage in the main window's size, after `prepare` ran on the shown stage, which
    // must leave the item named `shown` drawn (none: nothing to look for).
    void shoot(const QString& name, const QString& prepare, const char* shown = nullptr) {
        for (const auto language : {core::Language::english, core::Language::spanish}) {
            for (const bool isDark : {false, true}) {
                core::setLanguageOverride(language);
                theme.setDark(isDark);
                model->isSharePresented.set(false);
                testing::ViewWarnings warnings;
                const auto engine = load(prepare);
                ASSERT_EQ(engine->rootObjects().size(), 1);
                auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
                ASSERT_NE(window, nullptr);
                if (shown) {
                    // However slow the build, the scene comes before the picture is taken.
                    const auto name = QString::fromLatin1(shown);
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (!isShown(window->contentItem(), name) && std::chrono::steady_clock::now() < end)
                        settle(50);
                    EXPECT_TRUE(isShown(window->contentItem(), name)) << shown;
                }
                settle(1200);  // the controls' short animations end
                EXPECT_EQ(warnings.take(), QStringList()) << name.toStdString();
                const auto image = window->grabWindow();
                ASSERT_FALSE(image.isNull());
                const auto file = QStringLiteral("%1/stage-%2-%3-%4.png")
                                      .arg(folder, name, language == core::Language::spanish ? "es" : "en",
                                           isDark ? "dark" : "light");
                EXPECT_TRUE(image.save(file)) << file.toStdString();
            }
        }
    }

    std::shared_ptr<shell::FakeData> data;
    std::shared_ptr<shell::ModelCore> model;
    panels::NoChooser chooser;
    std::unique_ptr<shell::ModelObject> modelObject;
    std::unique_ptr<panels::PanelsObject> panels;
    std::unique_ptr<InspectorObject> inspector;
    shell::Theme theme{false};
    shell::ViewTexts texts;
    QString folder;
};

// Finds an item of the shown stage by its object name.
const char* const kFind =
    "function find(item, name) { if (item.objectName === name) return item;"
    " for (let i = 0; i < item.children.length; ++i) { const found = find(item.children[i],"
    " name); if (found) return found } return null }\n";

TEST_F(InspectorScreensTest, TheSharePopoverTheAccessesCardWithItsQRCodeAndTheActivityCard) {
    shoot("share-form", "window.model.isSharePresented = true", "sharePlace");
    shoot("accesses", "", "accessList");
    shoot("qr-code", QString(kFind) + "find(stage, \"qrButton\").clicked()", "qrCode");
    shoot("activity", QString(kFind) + "find(stage, \"activityCard\").clicked()", "csvButton");
}

// Accesses that go while the card shows them, the selected one among them: their rows are let go
// without a binding reading the values of an access that is no longer there.
TEST_F(InspectorScreensTest, AccessesRemovedWhileShownLeaveNoWarning) {
    testing::ViewWarnings warnings;
    const auto engine = load("");
    ASSERT_EQ(engine->rootObjects().size(), 1);
    settle(600);
    EXPECT_EQ(warnings.take(), QStringList());
    for (const std::size_t left : {3U, 1U}) {
        auto& accesses = data->view.accesses;
        accesses.erase(accesses.begin(),
                       accesses.begin() + static_cast<std::ptrdiff_t>(accesses.size() - left));
        model->refresh();
        settle(300);
        EXPECT_EQ(model->accesses.get().size(), left);
    }
    EXPECT_EQ(warnings.take(), QStringList());
}

}  // namespace
}  // namespace lumvane::panels
