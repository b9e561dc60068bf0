/*
 * Runs the QML tests named views, registering the view types when an engine becomes available.
 */
#include <QtQuickTest>

#include "support/ViewsSetup.h"

namespace {

class Setup : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) { lumvane::testing::registerViews(); }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "ViewsTest.moc"
