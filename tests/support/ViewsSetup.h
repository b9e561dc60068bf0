#pragma once

#include <QQmlEngine>

#include "shell/Theme.h"
#include "shell/ViewTexts.h"
#include "texts/Texts.h"

namespace lumvane::testing {

// The look every view reads, as the application registers it: the theme with motion on, and the
// texts in English.
inline void registerLook() {
    static shell::Theme theme{false};
    static shell::ViewTexts texts;
    core::setLanguageOverride(core::Language::english);
    qmlRegisterSingletonInstance("Lumvane", 1, 0, "Theme", &theme);
    qmlRegisterSingletonInstance("Lumvane", 1, 0, "Texts", &texts);
}

}  // namespace lumvane::testing
