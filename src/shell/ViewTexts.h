#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace lumvane::shell {

// The application's texts for the views, in the current language: `text("key")`, with the key's
// arguments in order ("%@" takes a text, "%lld" a number). Main thread.
class ViewTexts final : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    Q_INVOKABLE QString text(const QString& key, const QVariantList& arguments = {}) const;
};

}  // namespace lumvane::shell
