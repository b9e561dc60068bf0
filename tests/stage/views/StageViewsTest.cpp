#include <QColor>
#include <QImage>
#include <QtQuickTest>
#include <cstring>

#include "imaging/GreyOut.h"
#include "stage/StageRules.h"
#include "support/ViewsSetup.h"

namespace {

// Pictures for the fake model's stage: a plain colour, and the same greyed out as the model's
// frame conversion greys it.
class Pictures : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE QImage solid(const QColor& color, int width, int height) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    Q_INVOKABLE QImage greyedOut(const QImage& picture) const {
        const QImage source = picture.convertToFormat(QImage::Format_RGB32);
        lumvane::imaging::Image image = lumvane::imaging::Image::make(source.width(), source.height());
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(image.pixels.data() +
                            static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width()) * 4,
                        source.constScanLine(y), static_cast<std::size_t>(source.width()) * 4);
        const auto grey = lumvane::imaging::greyedOut(image);
        return QImage(grey.pixels.data(), grey.width, grey.height, grey.width * 4, QImage::Format_RGB32)
            .copy();
    }
};

// The views as the application registers them, and the pictures.
class Setup : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) {
        lumvane::testing::registerLook();
        lumvane::stage::registerStageTypes();
        qmlRegisterSingletonInstance("Lumvane", 1, 0, "Pictures", &pictures_);
    }

  private:
    Pictures pictures_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(stage_views, Setup)

#include "StageViewsTest.moc"
