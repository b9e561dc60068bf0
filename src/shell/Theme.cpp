/*
 * Turns the shared colour resources into Qt values for the views. The colour getters pick the
 * light or dark half of each named colour from `isDark_` when they are called and cache nothing,
 * so a single signal after the flag changes is enough for the views to read everything again.
 */
#include "shell/Theme.h"

#include "core/GridColor.h"
#include "texts/GeneratedColors.h"

namespace lumvane::shell {
namespace {

QColor qColor(const core::Rgba& rgba) {
    return QColor(rgba.red, rgba.green, rgba.blue, rgba.alpha);
}

// "Osmira/Ink" → "Ink".
QString shortName(const core::NamedColor& color) {
    const auto name = QString::fromStdString(color.name);
    // Without a slash `indexOf` gives -1, so `mid(0)` keeps the whole name.
    return name.mid(name.indexOf('/') + 1);
}

}  // namespace

Theme::Theme(bool reducesMotion, QObject* parent) : QObject(parent), reducesMotion_(reducesMotion) {}

void Theme::setDark(bool dark) {
    if (dark == isDark_)
        return;
    isDark_ = dark;
    Q_EMIT appearanceChanged();
}

QVariantMap Theme::colors() const {
    QVariantMap colors;
    for (const auto* named : core::ColorResource::all())
        colors.insert(shortName(*named), qColor(isDark_ ? named->dark : named->light));
    return colors;
}

QVariantList Theme::sky() const {
    QVariantList sky;
    for (const auto* named : {&core::ColorResource::skyTop(), &core::ColorResource::skyMiddle(),
                              &core::ColorResource::skyBottom()})
        sky.push_back(qColor(isDark_ ? named->dark : named->light));
    return sky;
}

QColor Theme::color(const QString& name) const {
    // Builds the full map for each lookup, so a caller that needs many colours does better to read
    // `colors()` once.
    return colors().value(name, QColor(Qt::transparent)).value<QColor>();
}

QString Theme::gridCode(const QString& rawValue) const {
    const auto grid = core::gridColorFromRawValue(rawValue.toStdString());
    if (!grid)
        return {};
    return QString::fromStdString(core::gridHexCodes().at(*grid));
}

}  // namespace lumvane::shell
