#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "model/StageLineup.h"

namespace lumvane::shell {
class ModelCore;
}

namespace lumvane::panels {

// What the inspector's host cards read of the model: the accesses card's lists and empty text,
// the details of one access, the removal title and the activity card's summary. Ids are access
// UUIDs as text. GUI thread only.
class InspectorObject final : public QObject {
    Q_OBJECT
    // Moves on whenever what the cards read may have changed.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

  public:
    // `chosen` tells which simulator a holder's page shows, for the details' simulator line.
    InspectorObject(std::shared_ptr<shell::ModelCore> model, shell::ChosenSimulator chosen,
                    QObject* parent = nullptr);
    ~InspectorObject() override;

    // accesses and simulatorOff (ids in order), emptyText and xcodeProblem.
    Q_INVOKABLE QVariantMap accessesCard() const;
    // The details of the access at `now`: showsSimulator, simulator, isLocal, type, typeName,
    // showsExpiry, expiryTitle, link and removeLabel; empty for an unknown id.
    Q_INVOKABLE QVariantMap accessDetails(const QString& id, const QDateTime& now) const;
    // The expiry menu's choices in order, each with days and title.
    Q_INVOKABLE QVariantList expiryChoices() const;
    // The removal dialog's title for the access, or "" for an unknown id.
    Q_INVOKABLE QString removalTitle(const QString& id) const;
    // count and text of today's sessions at `now`.
    Q_INVOKABLE QVariantMap sessionsToday(const QDateTime& now) const;

    int revision() const { return revision_; }

  Q_SIGNALS:
    void revisionChanged();

  private:
    std::shared_ptr<shell::ModelCore> model_;
    shell::ChosenSimulator chosen_;
    int revision_ = 0;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumvane::panels
