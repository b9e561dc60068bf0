#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "core/ActivitySummary.h"
#include "panels/ActivityExport.h"

namespace lumvane::platform {
class Defaults;
}
namespace lumvane::shell {
class ModelCore;
}

namespace lumvane::panels {

// The activity card's values for one period at one moment, worked out again by `refresh`:
// three figures, the chart's categories and stacks, the listed sessions and refused attempts,
// the kept-days note, and the export with its failure alert. GUI thread only.
class ActivityCardObject final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString range READ range WRITE setRange NOTIFY changed)  // "today", "week" or "month"
    Q_PROPERTY(QVariantList ranges READ ranges CONSTANT)                // {range, title}
    Q_PROPERTY(QVariantList figures READ figures NOTIFY changed)        // {value, label}
    Q_PROPERTY(QStringList categories READ categories NOTIFY changed)
    Q_PROPERTY(QVariantList stacks READ stacks NOTIFY changed)  // {name, minutes: [..]} per access
    Q_PROPERTY(double highestStack READ highestStack NOTIFY changed)
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY changed)      // {name, started, length}
    Q_PROPERTY(QVariantList rejections READ rejections NOTIFY changed)  // {name, when, reason, device}
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    Q_PROPERTY(QString keptDays READ keptDays NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

  public:
    // All borrowed except `model`; `defaults` and `chooser` must outlive this.
    ActivityCardObject(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults,
                       FileChooser& chooser, QObject* parent = nullptr);
    ~ActivityCardObject() override;

    QString range() const;
    void setRange(const QString& range);
    QVariantList ranges() const;
    QVariantList figures() const { return figures_; }
    QStringList categories() const { return categories_; }
    QVariantList stacks() const { return stacks_; }
    double highestStack() const { return highestStack_; }
    QVariantList sessions() const { return sessions_; }
    QVariantList rejections() const { return rejections_; }
    bool canExport() const { return canExport_; }
    QString keptDays() const { return keptDays_; }
    QString failure() const;

    // Works the card out again at `now` (the window clock's tick, or any change of the activity).
    Q_INVOKABLE void refresh(const QDateTime& now);
    // The whole period's CSV, its open sessions counted up to the moment of the press (the model's
    // clock), through the save panel.
    Q_INVOKABLE void exportCSV();
    Q_INVOKABLE void dismissFailure();

  Q_SIGNALS:
    void changed();
    void failureChanged();

  private:
    std::shared_ptr<shell::ModelCore> model_;
    platform::Defaults& defaults_;
    ActivityExport export_;
    int range_ = 1;  // the week
    QVariantList figures_;
    QStringList categories_;
    QVariantList stacks_;
    double highestStack_ = 0;
    QVariantList sessions_;
    QVariantList rejections_;
    bool canExport_ = false;
    QString keptDays_;
    core::ActivitySummary summary_;
    std::function<void()> unobserve_;
};

}  // namespace lumvane::panels
