#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace lumvane::shell {

// The look every window shares: the application's colour set in the current appearance, the
// card radii, the one short animation and whether the owner asked for reduced motion. The
// appearance's owner switches it between light and dark; the views only read it. Main thread.
class Theme final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY appearanceChanged)
    // The set's colours by name ("Ink", "SecondaryInk", "Accent" ...) in the current appearance.
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY appearanceChanged)
    // The sky's three colours, top to bottom.
    Q_PROPERTY(QVariantList sky READ sky NOTIFY appearanceChanged)
    Q_PROPERTY(bool reducesMotion READ reducesMotion CONSTANT)
    Q_PROPERTY(int quickEaseOutMs MEMBER kQuickEaseOutMs CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER kCardRadius CONSTANT)
    Q_PROPERTY(int smallCardRadius MEMBER kSmallCardRadius CONSTANT)
    Q_PROPERTY(int outlineWidth MEMBER kOutlineWidth CONSTANT)

  public:
    // `reducesMotion`: the desktop's setting, read once by the caller (tests choose it).
    explicit Theme(bool reducesMotion, QObject* parent = nullptr);

    bool isDark() const { return isDark_; }
    void setDark(bool dark);
    QVariantMap colors() const;
    QVariantList sky() const;
    bool reducesMotion() const { return reducesMotion_; }

    // The colour `name` of the set in the current appearance; transparent for an unknown name.
    Q_INVOKABLE QColor color(const QString& name) const;
    // The web colour code of a grid colour ("red" ...) sent to pages: always from the light
    // appearance, whatever the current one; empty for an unknown colour.
    Q_INVOKABLE QString gridCode(const QString& rawValue) const;

    static constexpr int kQuickEaseOutMs = 200;
    static constexpr int kCardRadius = 24;
    static constexpr int kSmallCardRadius = 16;
    static constexpr int kOutlineWidth = 1;

  Q_SIGNALS:
    void appearanceChanged();

  private:
    bool isDark_ = false;
    const bool reducesMotion_;
};

}  // namespace lumvane::shell
