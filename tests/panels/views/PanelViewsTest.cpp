#include <QApplication>
#include <QClipboard>
#include <QQmlEngine>
#include <QtQuickTest>

#include "panels/PanelsObject.h"
#include "shell/Theme.h"
#include "shell/ViewTexts.h"
#include "stage/StageRules.h"
#include "texts/Texts.h"

namespace {

// What the clipboard holds, for the views that copy.
class TestClipboard : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE QString text() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setText(const QString& text) const { QGuiApplication::clipboard()->setText(text); }
};

// The views' singletons and types as the application registers them, in English.
class Setup : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) {
        lumvane::core::setLanguageOverride(lumvane::core::Language::english);
        qmlRegisterSingletonInstance("Lumvane", 1, 0, "Theme", &theme_);
        qmlRegisterSingletonInstance("Lumvane", 1, 0, "Texts", &texts_);
        lumvane::stage::registerStageTypes();
        lumvane::panels::registerPanelTypes();
        qmlRegisterSingletonInstance("LumvaneTest", 1, 0, "TestClipboard", &clipboard_);
    }

  private:
    TestClipboard clipboard_;
    lumvane::shell::Theme theme_{false};
    lumvane::shell::ViewTexts texts_;
};

}  // namespace

// The chart needs the widgets' application, which Qt Quick Test would not make.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "panels", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "PanelViewsTest.moc"
