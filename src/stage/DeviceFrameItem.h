#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>

namespace lumvane::stage {

// The device drawn around the mirrored screen, in one of two layers: the shadow the device casts,
// behind everything, or the bezel (the frame around the screen, whose inner edge rounds off the
// screen's corners, and the ring around it), over the screen and what lies on it. The item is the
// size of the whole device, screen plus frame. Each layer is painted once per size and look and
// kept, so a new frame of the screen costs it nothing.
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

  Q_SIGNALS:
    void lookChanged();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void changeLook();

    bool isShadow_ = false;
    QString family_ = QStringLiteral("iPhone");
    QColor frameColor_ = Qt::black;
    QColor ringColor_ = Qt::gray;
    QColor shadowColor_ = QColor(0, 0, 0, 80);
    bool isLookNew_ = true;
};

}  // namespace lumvane::stage
