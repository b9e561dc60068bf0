#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace lumvane::platform {
class Defaults;
}
namespace lumvane::shell {
class ModelCore;
}

namespace lumvane::panels {

class FileChooser;
class ShareFormObject;
class ActivityCardObject;

// What the panels' views read of the model that the model's own Qt layer does not give: a row's
// derived texts and switch, the link page of an access, the note of invalid attempts, and fresh
// share forms and activity cards. Ids are access UUIDs as text. GUI thread only.
class PanelsObject final : public QObject {
    Q_OBJECT
    // Moves on whenever what a link page reads afresh may have changed: the link's host, the served
    // certificate, the booted simulators.
    Q_PROPERTY(int linkRevision READ linkRevision NOTIFY linkRevisionChanged)

  public:
    // All borrowed except `model`, which is shared; `defaults` and `chooser` must outlive this.
    PanelsObject(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults, FileChooser& chooser,
                 QObject* parent = nullptr);
    ~PanelsObject() override;

    // The row of the access at `now`: name, initial, device, timeText, dot ("inUse", "red",
    // "paused" or ""), isSwitchOn, isSwitchEnabled, isAvatarDimmed and isLocal. An id no longer
    // listed (a row still drawn while its access goes) gets the same keys, empty and off.
    Q_INVOKABLE QVariantMap accessRow(const QString& id, const QDateTime& now) const;
    // The created-link page of the access as it is now: title, label, expiry and link; empty for an
    // unknown id.
    Q_INVOKABLE QVariantMap linkPage(const QString& id) const;
    // The invalid-attempts note, or empty.
    Q_INVOKABLE QString invalidAttemptsNote() const;

    // A form that starts afresh, with the stored default expiry; owned by the caller (QML).
    Q_INVOKABLE lumvane::panels::ShareFormObject* makeShareForm();
    // An activity card on the week; owned by the caller (QML).
    Q_INVOKABLE lumvane::panels::ActivityCardObject* makeActivityCard();

    int linkRevision() const { return linkRevision_; }

  Q_SIGNALS:
    void linkRevisionChanged();

  private:
    std::shared_ptr<shell::ModelCore> model_;
    platform::Defaults& defaults_;
    FileChooser& chooser_;
    int linkRevision_ = 0;
    std::vector<std::function<void()>> unobserve_;
};

// What the link buttons do with a link. GUI thread only.
class LinkClipboard final : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Puts the text alone on the clipboard (an empty text too).
    Q_INVOKABLE void copy(const QString& text) const;
    // A mail draft whose body is the link, as a mailto address.
    Q_INVOKABLE QString mailDraft(const QString& link) const;
};

// Makes the panels' types known to QML as "Lumvane.Panels" 1.0: QRCode, the LinkClipboard
// singleton, and the uncreatable Panels, ShareForm and ActivityCard.
void registerPanelTypes();

}  // namespace lumvane::panels
