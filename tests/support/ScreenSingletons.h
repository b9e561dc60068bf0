#pragma once

#include <QQmlEngine>
#include <mutex>

#include "shell/Theme.h"
#include "shell/ViewTexts.h"

namespace lumvane::testing {

// Hands `theme` and `texts` to the views as "Theme" and "Texts", in every engine made from now on:
// a test that renders scene after scene in engines of their own, one after the other, draws each
// with the same look. (An instance registered as a singleton serves its first engine alone.) Both
// are borrowed until the next call; GUI thread only.
inline void useScreenSingletons(shell::Theme& theme, shell::ViewTexts& texts) {
    static shell::Theme* currentTheme = nullptr;
    static shell::ViewTexts* currentTexts = nullptr;
    currentTheme = &theme;
    currentTexts = &texts;
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterSingletonType<shell::Theme>("Lumvane", 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) {
            QQmlEngine::setObjectOwnership(currentTheme, QQmlEngine::CppOwnership);
            return currentTheme;
        });
        qmlRegisterSingletonType<shell::ViewTexts>("Lumvane", 1, 0, "Texts", [](QQmlEngine*, QJSEngine*) {
            QQmlEngine::setObjectOwnership(currentTexts, QQmlEngine::CppOwnership);
            return currentTexts;
        });
    });
}

}  // namespace lumvane::testing
