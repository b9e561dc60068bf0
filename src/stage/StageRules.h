#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace lumvane::stage {

// The stage's rules as the views call them: where the grid lines fall, the device's corners and
// the grey of a colour while sharing is off. It only forwards to the plain rules.
class StageRules final : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // The grid's spacing on a canvas `canvasWidth` wide showing a screen `pointsWidth` points
    // wide, one line every `step` points; 0 when no line can be drawn.
    Q_INVOKABLE double gridSpacing(double canvasWidth, double step, double pointsWidth) const;
    // The lines' positions strictly inside 0...`extent`, `spacing` apart.
    Q_INVOKABLE QVariantList gridLinePositions(double spacing, double extent) const;
    // The corner radius of the screen (or, with `isFrame`, of the frame) of a device of `family`.
    Q_INVOKABLE double cornerRadius(const QString& family, bool isFrame, double width, double height) const;
    // The colour as the screen shows it while sharing is off: grey, 0.4 darker, alpha kept.
    Q_INVOKABLE QColor greyed(const QColor& color) const;
};

// Makes the stage's own types known to QML under "Lumvane": the picture, the device frame, the
// window's visibility watcher, the clock's timer and the rules.
void registerStageTypes();

}  // namespace lumvane::stage
