#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>

namespace lumvane::stage {

// The device drawn around the mirrored screen, in one of two layers: the shadow the device casts,
// behind everything, or the bezel (the frame around the screen, whose inner edge rounds off the
// screen's corners, and the ring around it), over the screen and what lies on it. The item is the
// size of the whole device, screen plus frame. Each layer is painted once per size and look and
// kept, so a new frame of the screen costs it nothing; the shadow, whose blur is the slow part,
// is blurred once per look and stretched to each size.
class DeviceFrameItem : public QQuickItem {
    Q_OBJECT
    // The shadow layer when true, else the bezel.
    Q_PROPERTY(bool isShadow READ isShadow WRITE setShadow NOTIFY lookChanged)
    // "iPhone", "iPad" or "Apple Watch"; anything else draws as an iPhone.
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY lookChanged)
    Q_PROPERTY(QColor frameColor READ frameColor WRITE setFrameColor NOTIFY lookChanged)
    Q_PROPERTY(QColor ringColor READ ringColor WRITE setRingColor NOTIFY lookChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY lookChanged)

  public:
    explicit DeviceFrameItem(QQuickItem* parent = nullptr);

    bool isShadow() const { return isShadow_; }
    void setShadow(bool isShadow);
    QString family() const { return family_; }
    void setFamily(const QString& family);
    QColor frameColor() const { return frameColor_; }
    void setFrameColor(const QColor& color);
    QColor ringColor() const { return ringColor_; }
    void setRingColor(const QColor& color);
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color);

    // The painted layer for a device of `size` points at `scale` pixels per point, with the
    // rectangle it covers around the device's own (the shadow and the ring reach outside it).
    struct Layer {
        QImage image;
        QRectF rect;
    };
    Layer paintLayer(QSizeF size, qreal scale) const;
    // The same with corners of `radius` points.
    Layer paintLayer(QSizeF size, qreal scale, double radius) const;

    // The shadow as nine pieces to stretch: the shadow of a small device whose corners have
    // `radius` points, and the points at each side (left, top, right, bottom) kept as they are;
    // the rest between them stretches to any larger device, which then shows the same shadow as
    // its own painted layer. Blurred once per family, look, corner and scale, not per size.
    struct ShadowSlice {
        QImage image;
        QMarginsF kept;
    };
    ShadowSlice paintShadowSlice(double radius, qreal scale) const;
    // The width and height of the small device a slice is the shadow of.
    static double shadowSliceSide(double radius);
    // The corner radius a shadow slice is made for, for a device of `size` points: the device's
    // own, in steps of a few points, so a resize rarely needs a new slice.
    double shadowSliceRadius(QSizeF size) const;

  Q_SIGNALS:
    void lookChanged();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void changeLook();
    QSGNode* updateShadowNode(QSGNode* old);

    bool isShadow_ = false;
    QString family_ = QStringLiteral("iPhone");
    QColor frameColor_ = Qt::black;
    QColor ringColor_ = Qt::gray;
    QColor shadowColor_ = QColor(0, 0, 0, 80);
    bool isLookNew_ = true;
    bool isSizeNew_ = true;
    // What the shadow's slice was made for; a change of either makes a new one.
    double sliceRadius_ = -1;
    qreal sliceScale_ = 0;
};

}  // namespace lumvane::stage
