#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "platform/updater/FeedUpdateEngine.h"
#include "updates/UpdateWindowContent.h"

namespace lumvane::updates {

// The update window's QML module (Lumvane.Updates) and its address.
inline constexpr const char* kUpdateWindowUrl = "qrc:/lumvane/modules/Lumvane/Updates/UpdateWindow.qml";
// Registers the module's types, once per process, before an engine loads the update window.
void registerUpdatesModule();

// The update engine's own window as its view binds to it: what it shows and the owner's four
// answers. GUI thread only.
class UpdateWindowObject : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the updater")
    Q_PROPERTY(bool visible READ visible NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY contentChanged)
    Q_PROPERTY(bool offersChoices READ offersChoices NOTIFY contentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY contentChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString notesLabel READ notesLabel CONSTANT)
    Q_PROPERTY(QString installText READ installText CONSTANT)
    Q_PROPERTY(QString laterText READ laterText CONSTANT)
    Q_PROPERTY(QString skipText READ skipText CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)

  public:
    // `engine` is borrowed and outlives this object, which observes its window.
    UpdateWindowObject(platform::FeedUpdateEngine& engine, RunningBuild running, QObject* parent = nullptr);
    ~UpdateWindowObject() override;

    bool visible() const { return content_.visible; }
    QString title() const { return QString::fromStdString(content_.title); }
    QString message() const { return QString::fromStdString(content_.message); }
    QString notes() const { return QString::fromStdString(content_.notes); }
    bool offersChoices() const { return content_.offersChoices; }
    bool busy() const { return content_.busy; }
    QString windowTitle() const;
    QString notesLabel() const;
    QString installText() const;
    QString laterText() const;
    QString skipText() const;
    QString closeText() const;

    Q_INVOKABLE void install();
    Q_INVOKABLE void later();
    Q_INVOKABLE void skip();
    // The window's Close button and its title bar's close.
    Q_INVOKABLE void close();

  Q_SIGNALS:
    void contentChanged();

  private:
    void windowChanged();

    platform::FeedUpdateEngine& engine_;
    const RunningBuild running_;
    UpdateWindowContent content_;
};

}  // namespace lumvane::updates
