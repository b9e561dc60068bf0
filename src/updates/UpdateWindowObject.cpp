/*
 * Caches the window's content for QML and passes the owner's answers to the engine. The engine
 * calls windowChanged(), which rebuilds the content and signals only when it differs, so the view
 * follows the engine's state rather than the button pressed.
 */
#include "updates/UpdateWindowObject.h"

#include <mutex>

#include "texts/UpdatesTexts.h"

// Made by the build with the module (qt_add_qml_module).
void qml_register_types_Lumvane_Updates();

namespace lumvane::updates {

void registerUpdatesModule() {
    static std::once_flag registered;
    std::call_once(registered, [] { qml_register_types_Lumvane_Updates(); });
}

namespace {

QString textOf(const core::LocalizedText& text) {
    return QString::fromStdString(text.text());
}

}  // namespace

// running_ is declared before content_, so it is already set when the first content is computed
// from it.
UpdateWindowObject::UpdateWindowObject(platform::FeedUpdateEngine& engine, RunningBuild running,
                                       QObject* parent)
    : QObject(parent),
      engine_(engine),
      running_(std::move(running)),
      content_(updateWindowContent(engine.window(), running_)) {
    engine_.setWindowObserver([this] { windowChanged(); });
}

// The engine outlives this object and its observer holds `this`, so the observer has to be
// cleared.
UpdateWindowObject::~UpdateWindowObject() {
    engine_.setWindowObserver({});
}

QString UpdateWindowObject::windowTitle() const {
    return textOf(texts::updates_title_window());
}
QString UpdateWindowObject::notesLabel() const {
    return textOf(texts::updates_label_notes());
}
QString UpdateWindowObject::installText() const {
    return textOf(texts::updates_btn_install());
}
QString UpdateWindowObject::laterText() const {
    return textOf(texts::updates_btn_later());
}
QString UpdateWindowObject::skipText() const {
    return textOf(texts::updates_btn_skip());
}
QString UpdateWindowObject::closeText() const {
    return textOf(texts::updates_btn_close());
}

void UpdateWindowObject::install() {
    engine_.install();
}
void UpdateWindowObject::later() {
    engine_.later();
}
void UpdateWindowObject::skip() {
    engine_.skip();
}
void UpdateWindowObject::close() {
    engine_.close();
}

void UpdateWindowObject::windowChanged() {
    auto content = updateWindowContent(engine_.window(), running_);
    if (content == content_)
        return;
    // Stored before the signal, because bindings read the getters again when it is emitted; the
    // one signal covers all six content properties.
    content_ = std::move(content);
    Q_EMIT contentChanged();
}

}  // namespace lumvane::updates
