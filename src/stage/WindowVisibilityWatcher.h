#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>

class QWindow;

namespace lumvane::stage {

// Tells whether the window it sits in can be seen: shown, exposed and not minimised. The desktop
// tells nothing of windows covered by others, so a covered window still counts as visible. It
// reports at once when it is put into a window (and not visible when taken out of one), then on
// every change the window tells of, never by polling.
class WindowVisibilityWatcher : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool isWindowVisible READ isWindowVisible NOTIFY reported)

  public:
    explicit WindowVisibilityWatcher(QQuickItem* parent = nullptr);
    ~WindowVisibilityWatcher() override;

    bool isWindowVisible() const { return isWindowVisible_; }

    // Whether a window counts as visible; false without one.
    static bool isVisible(const QWindow* window);

  Q_SIGNALS:
    // Each report, also one that repeats the last.
    void reported(bool visible);

  protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QWindow* window);
    void report();

    QPointer<QWindow> window_;
    QMetaObject::Connection visibility_;
    QMetaObject::Connection states_;
    bool isWindowVisible_ = false;
};

}  // namespace lumvane::stage
