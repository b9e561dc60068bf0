#include "stage/WindowVisibilityWatcher.h"

#include <QEvent>
#include <QQuickWindow>

namespace lumvane::stage {

WindowVisibilityWatcher::WindowVisibilityWatcher(QQuickItem* parent) : QQuickItem(parent) {}

WindowVisibilityWatcher::~WindowVisibilityWatcher() {
    watch(nullptr);
}

bool WindowVisibilityWatcher::isVisible(const QWindow* window) {
    return window && window->isVisible() && window->isExposed() &&
           !(window->windowStates() & Qt::WindowMinimized) && window->visibility() != QWindow::Hidden;
}

void WindowVisibilityWatcher::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        watch(value.window);
        report();
    }
}

void WindowVisibilityWatcher::watch(QWindow* window) {
    // The previous window is let go before the next is watched, and no window means no watching.
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(visibility_);
        disconnect(states_);
    }
    window_ = window;
    if (!window)
        return;
    window->installEventFilter(this);
    visibility_ = connect(window, &QWindow::visibilityChanged, this, &WindowVisibilityWatcher::report);
    states_ = connect(window, &QWindow::windowStateChanged, this, &WindowVisibilityWatcher::report);
}

bool WindowVisibilityWatcher::eventFilter(QObject* watched, QEvent* event) {
    // The window already knows whether it is exposed when the event reaches it.
    if (watched == window_ && event->type() == QEvent::Expose)
        report();
    return QQuickItem::eventFilter(watched, event);
}

void WindowVisibilityWatcher::report() {
    isWindowVisible_ = isVisible(window_);
    Q_EMIT reported(isWindowVisible_);
}

}  // namespace lumvane::stage
