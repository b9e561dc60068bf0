#include <QtQuickTest>

#include "model/ModelRows.h"
#include "panels/PanelsObject.h"
#include "stage/StageRules.h"
#include "support/ViewsSetup.h"

namespace {

// The model's own lists for the fakes, so the views meet the rows and the changes the application
// gives them.
class TestRows : public QObject {
    Q_OBJECT

  public:
    // A list with `roles`, its rows known by `keys`.
    Q_INVOKABLE QObject* make(const QStringList& roles, const QStringList& keys) {
        QByteArrayList roleNames;
        for (const auto& role : roles)
            roleNames.push_back(role.toUtf8());
        QByteArrayList keyNames;
        for (const auto& key : keys)
            keyNames.push_back(key.toUtf8());
        return new lumvane::shell::ModelRows(roleNames, this, keyNames);
    }

    // Gives `rows` a new list, as the model publishes one.
    Q_INVOKABLE void set(QObject* rows, const QVariantList& list) {
        std::vector<QVariantMap> maps;
        for (const auto& row : list)
            maps.push_back(row.toMap());
        if (auto* target = qobject_cast<lumvane::shell::ModelRows*>(rows))
            target->setRows(std::move(maps));
    }
};

class Setup : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) {
        lumvane::testing::registerLook();
        lumvane::stage::registerStageTypes();
        lumvane::panels::registerPanelTypes();
        qmlRegisterSingletonInstance("LumvaneTest", 1, 0, "TestRows", &rows_);
    }

  private:
    TestRows rows_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "ViewsTest.moc"
