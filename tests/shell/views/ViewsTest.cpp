#include <QQmlEngine>
#include <QtQuickTest>

#include "shell/Theme.h"
#include "shell/ViewTexts.h"
#include "texts/Texts.h"

namespace {

// The views' singletons as the application registers them, in English, with motion on.
class Setup : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) {
        lumvane::core::setLanguageOverride(lumvane::core::Language::english);
        qmlRegisterSingletonInstance("Lumvane", 1, 0, "Theme", &theme_);
        qmlRegisterSingletonInstance("Lumvane", 1, 0, "Texts", &texts_);
    }

  private:
    lumvane::shell::Theme theme_{false};
    lumvane::shell::ViewTexts texts_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "ViewsTest.moc"
