/*
 * Decides whether the application is dark and gives its widgets and the theme the same answer.
 * Construction, a new choice and a change reported by the desktop portal all end in apply(), which
 * works the answer out again from the stored choice, the portal's current scheme and the palette
 * saved at construction. Style and palette belong to the whole QApplication, so those saved values
 * are the way back to the desktop's own look.
 */
#include "shell/AppearancePalette.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include "shell/Theme.h"

namespace lumvane::shell {
namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(235, 235, 240);
    const QColor disabled(130, 130, 135);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(90, 160, 255));
    palette.setColor(QPalette::Highlight, QColor(60, 120, 215));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours have to come after the general ones.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    // Disabled menu texts are drawn twice, the second time in this colour one pixel off: on a
    // dark menu a light one would etch every disabled line.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return palette;
}

// Lightness runs from 0 to 255: the dark window colour above, (45, 45, 48), gives about 46 and
// counts as dark, while a (240, 240, 240) window gives 240 and does not.
bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

bool isDarkAppearance(AppAppearance appearance, std::optional<platform::ColorScheme> portal,
                      bool paletteIsDark) {
    switch (appearance) {
        case AppAppearance::light:
            return false;
        case AppAppearance::dark:
            return true;
        case AppAppearance::system:
            break;
    }
    if (portal)
        return *portal == platform::ColorScheme::dark;
    return paletteIsDark;
}

AppearancePalette::AppearancePalette(Theme& theme, AppAppearance appearance,
                                     std::optional<std::string> busAddress, QObject* parent)
    : QObject(parent),
      theme_(theme),
      appearance_(appearance),
      desktopStyle_(QApplication::style()->name()),
      desktopPalette_(QApplication::palette()) {
    // The portal answers on its own thread; the answer is applied on this one while both live.
    QPointer<AppearancePalette> self(this);
    desktop_ = std::make_unique<platform::DesktopColorScheme>(
        [self] {
            // Queued, so that apply() runs from the event loop, after the constructor has set
            // desktop_, which isDark() dereferences.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self)
                        self->apply();
                },
                Qt::QueuedConnection);
        },
        std::move(busAddress));
    apply();
}

AppearancePalette::~AppearancePalette() = default;

void AppearancePalette::setAppearance(AppAppearance appearance) {
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    apply();
    Q_EMIT appearanceChanged();
}

QString AppearancePalette::appearanceText() const {
    switch (appearance_) {
        case AppAppearance::light:
            return "light";
        case AppAppearance::dark:
            return "dark";
        case AppAppearance::system:
            break;
    }
    return "system";
}

bool AppearancePalette::isDark() const {
    // Reads the saved palette, not the application's current one, which apply() may have replaced:
    // going from "dark" to "system" on a light desktop without a portal would otherwise find our
    // own dark window colour and stay dark.
    return isDarkAppearance(appearance_, desktop_->current(), isDarkPalette(desktopPalette_));
}

void AppearancePalette::apply() {
    const bool dark = isDark();
    const bool followsDesktopPalette = appearance_ == AppAppearance::system && !desktop_->current();
    if (followsDesktopPalette) {
        // The style goes first in both branches, since changing it can reset the palette.
        // QApplication takes ownership of the style and deletes the one before.
        QApplication::setStyle(QStyleFactory::create(desktopStyle_));
        QApplication::setPalette(desktopPalette_);
    } else {
        QStyle* fusion = QStyleFactory::create("Fusion");
        QApplication::setStyle(fusion);
        QApplication::setPalette(dark ? darkPalette() : fusion->standardPalette());
    }
    theme_.setDark(dark);
}

}  // namespace lumvane::shell
