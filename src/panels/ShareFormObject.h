#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "panels/ShareForm.h"

namespace lumvane::panels {

// The share form for the views: its fields as properties, the checks as read-only properties
// that change with any field and with the model's accesses, simulators and stored data while the
// form lives, and `submit`, which announces the access whose link page follows. Ids are access
// UUIDs as text. GUI thread only.
class ShareFormObject final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)  // "new" or "existing"
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(
        QString accessType READ accessType WRITE setAccessType NOTIFY changed)  // "viewOnly" or "control"
    Q_PROPERTY(QString simulatorID READ simulatorID WRITE setSimulatorID NOTIFY changed)
    Q_PROPERTY(int expiryDays READ expiryDays WRITE setExpiryDays NOTIFY changed)
    Q_PROPERTY(QString existingID READ existingID WRITE setExistingID NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool isNameTaken READ isNameTaken NOTIFY changed)
    Q_PROPERTY(bool isSimulatorFull READ isSimulatorFull NOTIFY changed)
    // {id, title} of each access offered in existing mode.
    Q_PROPERTY(QVariantList existingAccesses READ existingAccesses NOTIFY changed)
    // {identifier, title} of each booted simulator.
    Q_PROPERTY(QVariantList bootedSimulators READ bootedSimulators NOTIFY changed)
    // {days, title} of each expiry choice.
    Q_PROPERTY(QVariantList expiryChoices READ expiryChoices CONSTANT)

  public:
    // `model` is shared with the application and must outlive nothing in particular.
    ShareFormObject(std::shared_ptr<shell::ModelCore> model, std::int64_t expiryDays,
                    QObject* parent = nullptr);
    ~ShareFormObject() override;

    QString mode() const;
    void setMode(const QString& mode);
    QString name() const { return QString::fromStdString(form_.name()); }
    void setName(const QString& name);
    QString accessType() const;
    void setAccessType(const QString& type);
    QString simulatorID() const;
    void setSimulatorID(const QString& identifier);
    int expiryDays() const { return static_cast<int>(form_.expiryDays); }
    void setExpiryDays(int days);
    QString existingID() const;
    void setExistingID(const QString& id);
    QString problem() const;
    bool canSubmit() const { return form_.canSubmit(); }
    bool isNameTaken() const { return form_.isNameTaken(); }
    bool isSimulatorFull() const { return form_.isSimulatorFull(); }
    QVariantList existingAccesses() const;
    QVariantList bootedSimulators() const;
    QVariantList expiryChoices() const;

    Q_INVOKABLE void appear();
    // Emits `shared` with the access's id when the form hands one over.
    Q_INVOKABLE void submit();

  Q_SIGNALS:
    void changed();
    void shared(const QString& id);

  private:
    // The model changed: the checks follow, and a picker that comes on screen picks.
    void modelChanged();

    std::shared_ptr<shell::ModelCore> model_;
    ShareForm form_;
    bool hasBootedSimulators_;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumvane::panels
