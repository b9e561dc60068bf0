#pragma once

#include <QImage>
#include <QQuickItem>
#include <QVariant>

namespace lumvane::stage {

// The simulator's screen as the model publishes it: the newest picture drawn as a texture that
// follows each new frame, stretched over the item and turned by whole quarter turns about its
// centre, its corners rounded off. It keeps no copy of the pixels: the picture shares the model's.
// A hidden item leaves its texture alone until it shows again.
//
// The corners are rounded without a mask, which the software renderer cannot draw: the picture is
// laid as a staircase of bands that covers the rounded shape, and the device's frame over it
// hides the steps.
class StagePictureItem : public QQuickItem {
    Q_OBJECT
    // A value that is not an image shows nothing.
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    // Each one 90 degrees anticlockwise on screen; any integer.
    Q_PROPERTY(int quarterTurns READ quarterTurns WRITE setQuarterTurns NOTIFY quarterTurnsChanged)
    // The corners' radius on screen.
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

  public:
    explicit StagePictureItem(QQuickItem* parent = nullptr);

    QVariant image() const { return image_; }
    void setImage(const QVariant& image);
    bool hasImage() const { return !image_.isNull(); }
    int quarterTurns() const { return quarterTurns_; }
    void setQuarterTurns(int turns);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

  Q_SIGNALS:
    void imageChanged();
    void quarterTurnsChanged();
    void cornerRadiusChanged();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

  private:
    QImage image_;
    int quarterTurns_ = 0;
    double cornerRadius_ = 0;
    bool isImageNew_ = false;
    bool isLayoutNew_ = true;
};

}  // namespace lumvane::stage
