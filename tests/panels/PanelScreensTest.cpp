/*
 * Draws the panels' QML in real windows and saves a picture of each scene. The fixture fills
 * FakeData, builds the model and PanelsObject on it, and registers the QML types; shoot then loads
 * a scene four times, once for each pair of language and appearance. A scene reaches the C++ side
 * through the context properties panels and accessIDs. The checks cover loading, warnings and
 * saving, while the look of the pictures is left to a person.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include "model/ModelFakes.h"
#include "panels/ActivityExport.h"
#include "panels/PanelFakes.h"
#include "panels/PanelsObject.h"
#include "shell/Theme.h"
#include "shell/ViewTexts.h"
#include "support/ScreenSingletons.h"
#include "support/ViewWarnings.h"

namespace lumvane::panels {
namespace {

using namespace std::chrono_literals;

// Renders the panels over a model with a few accesses and a week of activity, in both languages
// and both appearances, in the application's own window, for a person to look at: the pictures go to
// $LUMVANE_SCREENSHOTS, else to "screens" in the working folder. The views may print no warning
// while they are drawn.
class PanelScreensTest : public ::testing::Test, protected shell::ModelWorld {
  protected:
    // The order matters: data is filled before the model is made and refreshed from it,
    // PanelsObject needs the finished model, and the QML types must be registered before shoot
    // loads a scene that imports them.
    PanelScreensTest() {
        data = std::make_shared<shell::FakeData>();
        // The views read the real clock.
        const auto now = core::Clock::system().now();
        auto ana = shell::anAccess(1, "Ana Núñez");
        // Fixed to the simulator that is also put on stage below.
        ana.simulatorID = "A";
        auto ben = shell::anAccess(2, "ben");
        ben.isPaused = true;
        ben.lastUsed = now - 26h;
        auto cleo = shell::anAccess(3, "Cleo");
        cleo.expiresAt = now - 3h;
        auto local = shell::aLocalAccess(4);
        local.name = "This computer";
        local.lastUsed = now - 2h;
        data->view.isSharing = true;
        data->view.accesses = {ana, ben, cleo, local};
        // The lease, begun 65 minutes ago, is what makes this access the connected one.
        data->view.leases[ana.id] = shell::aLease("browser-ana", now - 65min);
        // Three attempts from one address, the last 20 minutes ago; the accesses scene asks for a
        // note about invalid attempts.
        data->view.invalidAttempts["203.0.113.7"] = {3, now - 20min};
        for (int day = 0; day < 7; ++day) {
            // Over days 0 to 6 the first access goes from 20 up to 74 minutes and the second from
            // 35 down to 11, so the bars differ from day to day. Sessions start 24 * day + 2 hours
            // back, so even the latest to end, 35 minutes long on day 0, was over 1 h 25 min ago.
            for (const auto& [name, minutes] :
                 {std::pair{"Ana Núñez", 20 + 9 * day}, {"ben", 35 - 4 * day}}) {
                const auto start = now - std::chrono::hours(24 * day + 2);
                data->activityFile.sessions.push_back({core::Uuid::random(), core::Uuid::random(), name,
                                                       "Safari 18", "192.168.1.20", false, start,
                                                       start + std::chrono::minutes(minutes)});
            }
        }
        data->activityFile.rejections.push_back(
            {now - 5h, "203.0.113.7", std::nullopt, core::RejectionReason::unknownToken(), std::nullopt});
        model = shell::ModelCore::make(services(), data);
        model->listedSimulators.set(
            std::vector{shell::aSimulator("A", "iPhone 16"), shell::aSimulator("B", "iPad Air")});
        model->stageDeviceID.set("A");
        model->refresh();
        model->activity.set(data->activityFile);  // published only while the stage shows
        panels = std::make_unique<PanelsObject>(model, defaults, chooser);
        // Keeps the order of the accesses, so accessIDs[0], which the accesses scene selects, is
        // the connected one.
        for (const auto& access : data->view.accesses)
            accessIDs.push_back(QString::fromStdString(access.id.text()));
        testing::useScreenSingletons(theme, texts);
        registerPanelTypes();
        folder =
            qEnvironmentVariable("LUMVANE_SCREENSHOTS", QDir::current().filePath(QStringLiteral("screens")));
        QDir().mkpath(folder);
    }
    // shoot ends with Spanish set; without this reset the language would carry over to later
    // tests.
    ~PanelScreensTest() override { core::setLanguageOverride(std::nullopt); }

    // Renders `scene` (the body of a window `width` × `height`) in each language and appearance.
    void shoot(const QString& name, int width, int height, const QString& scene) {
        for (const auto language : {core::Language::english, core::Language::spanish}) {
            for (const bool isDark : {false, true}) {
                // Language and appearance are set before the scene loads, so its bindings start
                // out with the right texts and colours.
                core::setLanguageOverride(language);
                theme.setDark(isDark);
                // Created before the engine, so that warnings printed while the scene loads are
                // caught as well.
                testing::ViewWarnings warnings;
                // A new engine for each picture keeps view state from carrying over. The context
                // properties are set before loadData because bindings read them during loading;
                // the engine does not take ownership of panels, which stays with the fixture.
                QQmlApplicationEngine engine;
                engine.rootContext()->setContextProperty(QStringLiteral("panels"), panels.get());
                engine.rootContext()->setContextProperty(QStringLiteral("accessIDs"), accessIDs);
                // The scene is filled in last, so no later arg call can replace a percent sign and
                // number inside it.
                engine.loadData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Lumvane\n"
                                               "import \"qrc:/lumvane/panels\"\nimport \"qrc:/lumvane/qml\"\n"
                                               "ThemedWindow { visible: true; width: %1; height: %2;"
                                               " color: Theme.colors.SkyMiddle\n%3\n}")
                                    .arg(width)
                                    .arg(height)
                                    .arg(scene)
                                    .toUtf8());
                // A scene with a QML error creates no root object and stops here. The assertion
                // leaves shoot alone, so its remaining pictures are skipped while the test goes on
                // to the next scene.
                ASSERT_EQ(engine.rootObjects().size(), 1);
                auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
                ASSERT_NE(window, nullptr);
                // Long enough for the controls' short animations to end.
                QEventLoop settle;
                QTimer::singleShot(600, &settle, &QEventLoop::quit);
                // The window is laid out and drawn from this event loop; a plain sleep would block
                // it and the animations with it.
                settle.exec();
                EXPECT_EQ(warnings.take(), QStringList()) << name.toStdString();
                const auto image = window->grabWindow();
                ASSERT_FALSE(image.isNull());
                // The name of the first picture ends in panels-share-form-en-light.png. All four
                // values go into a single arg call, so a percent sign in the folder's path is not
                // taken for a placeholder.
                const auto file = QStringLiteral("%1/panels-%2-%3-%4.png")
                                      .arg(folder, name, language == core::Language::spanish ? "es" : "en",
                                           isDark ? "dark" : "light");
                EXPECT_TRUE(image.save(file)) << file.toStdString();
            }
        }
    }

    // Members are destroyed in reverse order, so panels goes before the chooser and the model it
    // was built with.
    std::shared_ptr<shell::FakeData> data;
    std::shared_ptr<shell::ModelCore> model;
    NoChooser chooser;
    std::unique_ptr<PanelsObject> panels;
    shell::Theme theme{false};
    shell::ViewTexts texts;
    QString folder;
    QStringList accessIDs;
};

// The popover's card around its content, as the stage window's popover draws it.
const char* const kPopover = R"(
    Rectangle {
        x: 12; y: 12; width: content.implicitWidth; height: content.implicitHeight
        radius: Theme.smallCardRadius; color: Theme.colors.Fill; border.color: Theme.colors.Edge
        SharePopoverContent { id: content; anchors.fill: parent; form: shareForm; linkPage: id => panels.linkPage(id); linkRevision: panels.linkRevision }
    }
)";

TEST_F(PanelScreensTest, TheSharePopoverTheAccessesCardTheQRCodeAndTheActivityCard) {
    // kPopover refers to shareForm by name, so a scene that uses it has to declare that property
    // on the window.
    shoot("share-form", 408, 520,
          QStringLiteral("property var shareForm: panels.makeShareForm()\n"
                         "Component.onCompleted: shareForm.name = \"Dana\"\n") +
              kPopover);
    // The form is submitted as soon as the scene is complete, so the picture, taken at least 600
    // ms later, shows the popover after submission.
    shoot("share-link", 408, 300,
          QStringLiteral("property var shareForm: panels.makeShareForm()\n"
                         "Component.onCompleted: { shareForm.mode = \"existing\"; shareForm.submit() }\n") +
              kPopover);
    // Rows and details each take their access through accessID, and the QR code and the link field
    // ask for the same link. Inside this raw string a closing parenthesis must not be followed
    // directly by a double quote, which would end it.
    shoot("accesses", 360, 620, R"(
        Rectangle {
            anchors.fill: parent; anchors.margins: 10
            radius: Theme.smallCardRadius; color: Theme.colors.Fill; border.color: Theme.colors.Edge
            AccessesCardContent {
                anchors.fill: parent; anchors.margins: 8
                xcodeProblem: ""
                accesses: accessIDs
                emptyText: "-"
                selection: accesses[0]
                row: AccessRowContent { property string accessID; row: panels.accessRow(accessID, new Date()) }
                details: Column {
                    property string accessID
                    spacing: 8
                    QRView { width: 196; height: 196; text: panels.linkPage(parent.accessID).link }
                    LinkField { width: 300; text: panels.linkPage(parent.accessID).link; isCopyable: true }
                }
                note: WarningLine { symbolName: "exclamationmark.shield"; text: panels.invalidAttemptsNote() }
            }
        }
    )");
    // The card is made while the scene loads, so the model must already hold the week of activity,
    // which the constructor sets.
    shoot("activity", 380, 560, R"(
        Rectangle {
            anchors.fill: parent
            color: Theme.colors.Fill
            ActivityCardContent { anchors.fill: parent; card: panels.makeActivityCard() }
        }
    )");
}

}  // namespace
}  // namespace lumvane::panels
