/*
 * Paints a text as a QR code with an icon in its centre. Setting a property stores the value and
 * asks for a repaint; `paint` then fetches the matrix, fits a square to the device's pixels and
 * fills the module and finder paths that the layout functions build. The matrix comes from a
 * shared cache, so repeated paints of the same text need not encode it again.
 */
#include "panels/QRCodeItem.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "panels/QRLayout.h"
#include "panels/QRMatrix.h"

namespace lumvane::panels {

namespace {

// The centre images by address, read and scaled once per process.
QImage iconImage(const QUrl& url) {
    static QHash<QUrl, QImage> images;
    if (url.isEmpty())
        return {};
    const auto found = images.constFind(url);
    if (found != images.constEnd())
        return *found;
    // QImageReader takes resource files as ":/path", not as qrc addresses. Any other address that
    // is not a local file gives an empty path, and so a null image.
    const auto path =
        url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
    QImageReader reader(path);
    const auto size = reader.size();
    constexpr int kLongest = 256;
    // Scaling while reading keeps the proportions: 1024 × 512 becomes 256 × 128, and smaller
    // images stay as they are. When the format cannot tell its size beforehand, a 256-pixel square
    // is asked for.
    if (size.isValid() && (size.width() > kLongest || size.height() > kLongest))
        reader.setScaledSize(size.scaled(kLongest, kLongest, Qt::KeepAspectRatio));
    else if (!size.isValid())
        reader.setScaledSize(QSize(kLongest, kLongest));
    const auto image = reader.read();
    // A failed read is kept too, as a null image, so that address is not tried again in this
    // process.
    images.insert(url, image);
    return image;
}

}  // namespace

QRCodeItem::QRCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The colours are MEMBER properties without setters of their own, so their shared signal is
    // the place to ask for a repaint.
    connect(this, &QRCodeItem::colorsChanged, this, [this] { update(); });
}

void QRCodeItem::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT textChanged();
    update();
}

void QRCodeItem::setIcon(const QUrl& icon) {
    if (icon == icon_)
        return;
    icon_ = icon;
    iconImage_ = iconImage(icon);
    Q_EMIT iconChanged();
    update();
}

bool QRCodeItem::hasCode() const {
    return QRMatrix::make(text_.toStdString()).has_value();
}

void QRCodeItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, width(), height());
    QPainterPath paper;
    paper.addRoundedRect(bounds, kPaperRadius, kPaperRadius);
    painter->fillPath(paper, paper_);

    const auto matrix = QRMatrix::make(text_.toStdString());
    if (!matrix)
        return;
    const auto inner = bounds.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const auto layout = QRLayout::of(matrix->side);
    // Modules of whole device pixels: a module split over pixel edges blurs into grey, and a
    // dense code drawn small then no longer scans.
    const double scale =
        painter->device() ? painter->device()->devicePixelRatioF() * painter->worldTransform().m11() : 1.0;
    // With 29 modules the layout is 31 units. An inner side of 196 at scale 2 is 392 device
    // pixels, or 12.6 per unit; rounded down to 12, the length becomes 12 × 31 / 2 = 186. Below
    // one pixel per unit the unrounded length stays, since rounding down would give zero.
    double length = QRLayout::fittingSize(inner.size()).width();
    const double modulePixels = std::floor(length * scale / layout.units);
    if (modulePixels >= 1)
        length = modulePixels * layout.units / scale;
    // The corner is rounded to the device grid as well; otherwise modules of whole pixels would
    // still start between two pixels.
    const QRectF square(std::round((inner.center().x() - length / 2) * scale) / scale,
                        std::round((inner.center().y() - length / 2) * scale) / scale, length, length);
    painter->fillPath(qrModulesPath(*matrix, square), ink_);
    painter->fillPath(qrFindersPath(matrix->side, square), finder_);

    if (iconImage_.isNull())
        return;
    const double icon = layout.iconLength(square.width());
    const QRectF iconRect(square.center().x() - icon / 2, square.center().y() - icon / 2, icon, icon);
    // Saving and restoring keeps the icon's clip from applying to anything painted afterwards.
    painter->save();
    painter->setClipPath(iconCornerPath(iconRect));
    painter->drawImage(iconRect, iconImage_);
    painter->restore();
}

}  // namespace lumvane::panels
