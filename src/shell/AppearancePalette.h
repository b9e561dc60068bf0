#pragma once

#include <QObject>
#include <QPalette>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/DesktopBus.h"
#include "shell/AppAppearance.h"

namespace lumvane::shell {

class Theme;

// Whether the windows are dark: "light" and "dark" decide; "system" follows the desktop portal's
// colour scheme (no preference is light) and, where no portal answers, the lightness of the
// platform palette's window colour.
bool isDarkAppearance(AppAppearance appearance, std::optional<platform::ColorScheme> portal,
                      bool paletteIsDark);

// The one owner of the application's appearance, from start-up on: it applies the owner's
// choice to the widgets (the tray's menu, dialogs) and to the Theme the views read, at once, and
// follows the desktop while the choice is "system". Main thread.
class AppearancePalette final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appearance READ appearanceText WRITE setAppearanceText NOTIFY appearanceChanged)

  public:
    // `busAddress`: where the desktop portal is asked; none for the session bus.
    // Requires: the QApplication exists.
    AppearancePalette(Theme& theme, AppAppearance appearance,
                      std::optional<std::string> busAddress = std::nullopt, QObject* parent = nullptr);
    ~AppearancePalette() override;

    AppAppearance appearance() const { return appearance_; }
    void setAppearance(AppAppearance appearance);
    // "system", "light" or "dark".
    QString appearanceText() const;
    void setAppearanceText(const QString& text) { setAppearance(appearanceFromText(text.toStdString())); }
    bool isDark() const;

  Q_SIGNALS:
    void appearanceChanged();

  private:
    void apply();

    Theme& theme_;
    AppAppearance appearance_;
    // What the desktop gave the application before any choice of ours.
    QString desktopStyle_;
    QPalette desktopPalette_;
    std::unique_ptr<platform::DesktopColorScheme> desktop_;
};

}  // namespace lumvane::shell
