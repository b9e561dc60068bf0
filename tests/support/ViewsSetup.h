#pragma once

#include <QQmlEngine>

#include "panels/PanelsObject.h"
#include "shell/Theme.h"
#include "shell/ViewTexts.h"
#include "stage/StageRules.h"
#include "texts/Texts.h"

namespace lumvane::testing {

// The views' singletons and types as the application registers them, in English, with motion on.
inline void registerViews() {
    static shell::Theme theme{false};
    static shell::ViewTexts texts;
    core::setLanguageOverride(core::Language::english);
    qmlRegisterSingletonInstance("Lumvane", 1, 0, "Theme", &theme);
    qmlRegisterSingletonInstance("Lumvane", 1, 0, "Texts", &texts);
    stage::registerStageTypes();
    panels::registerPanelTypes();
}

}  // namespace lumvane::testing
