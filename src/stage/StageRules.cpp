/*
 * Bridges QML to the plain rules for the stage's grid, corners and greyed colours, and registers
 * the stage's QML types. The methods hold no state: each turns QML's arguments into what a rule
 * takes and its result into a type QML can read. An absent result becomes an ordinary value on the
 * way, so QML never has to handle a missing one.
 */
#include "stage/StageRules.h"

#include <QQmlEngine>

#include "imaging/GreyOut.h"
#include "stage/DeviceCorners.h"
#include "stage/DeviceFrameItem.h"
#include "stage/GridLines.h"
#include "stage/StagePictureItem.h"
#include "stage/WindowClockTimer.h"
#include "stage/WindowVisibilityWatcher.h"

namespace lumvane::stage {

double StageRules::gridSpacing(double canvasWidth, double step, double pointsWidth) const {
    // No spacing comes back as 0, which a view can test as a plain number.
    return GridLines{step, pointsWidth}.spacing(canvasWidth).value_or(0);
}

QVariantList StageRules::gridLinePositions(double spacing, double extent) const {
    QVariantList positions;
    for (double position : GridLines::positions(spacing, extent))
        positions.push_back(position);
    return positions;
}

double StageRules::cornerRadius(const QString& family, bool isFrame, double width, double height) const {
    // A family name that is not recognised gets the iPhone's corners.
    const auto known = simulators::familyFromRawText(family.toStdString());
    return DeviceCorners{known.value_or(simulators::SimulatorFamily::iPhone), isFrame}.radius(width, height);
}

QColor StageRules::greyed(const QColor& color) const {
    // The colour may be held in another model, such as HSV; converting first makes the channels
    // read below RGB ones.
    const QColor rgb = color.toRgb();
    const int level =
        imaging::greyedLevel(static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                             static_cast<std::uint8_t>(rgb.blue()));
    return QColor(level, level, level, rgb.alpha());
}

// Must run before QML that imports these types is loaded. The engine owns the rules object the
// callback creates.
void registerStageTypes() {
    qmlRegisterType<StagePictureItem>("Lumvane", 1, 0, "StagePicture");
    qmlRegisterType<DeviceFrameItem>("Lumvane", 1, 0, "DeviceFrame");
    qmlRegisterType<WindowVisibilityWatcher>("Lumvane", 1, 0, "WindowVisibilityWatcher");
    qmlRegisterType<WindowClockTimer>("Lumvane", 1, 0, "WindowClockTimer");
    qmlRegisterSingletonType<StageRules>("Lumvane", 1, 0, "StageRules",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* { return new StageRules; });
}

}  // namespace lumvane::stage
