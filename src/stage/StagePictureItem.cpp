/*
 * Shows the current picture, turned by quarter turns and with rounded corners, as a stack of
 * textured bands under one transform node. Setters and size changes raise isImageNew_ or
 * isLayoutNew_, and updatePaintNode does the matching work: a new layout rebuilds the bands and
 * the matrix, a new image of the same size just swaps the texture they share. While the item is
 * hidden, a new image asks for no update; itemChange does so once the item is visible again.
 */
#include "stage/StagePictureItem.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTransformNode>
#include <memory>

#include "stage/DeviceCorners.h"
#include "stage/TurnedImage.h"

namespace lumvane::stage {
namespace {

// The bands' greatest height, in points: low enough that the frame hides every step.
constexpr double kBandStep = 4;

// The turn of the picture, holding the one texture that all its bands show.
class PictureNode final : public QSGTransformNode {
  public:
    // The bands do not own the texture, so they are moved to the new one before reset deletes the
    // old.
    void show(QSGTexture* texture) {
        for (auto* band = firstChild(); band; band = band->nextSibling())
            static_cast<QSGSimpleTextureNode*>(band)->setTexture(texture);
        texture_.reset(texture);
    }

    QSGTexture* texture() const { return texture_.get(); }

  private:
    std::unique_ptr<QSGTexture> texture_;
};

}  // namespace

StagePictureItem::StagePictureItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void StagePictureItem::setImage(const QVariant& image) {
    // A variant that holds no image gives a null one, for which updatePaintNode removes the node.
    const QImage next = image.value<QImage>();
    // The bands map to the picture's pixels.
    if (next.size() != image_.size())
        isLayoutNew_ = true;
    image_ = next;
    isImageNew_ = true;
    if (isVisible())
        update();
    Q_EMIT imageChanged();
}

void StagePictureItem::setQuarterTurns(int turns) {
    if (turns == quarterTurns_)
        return;
    quarterTurns_ = turns;
    isLayoutNew_ = true;
    update();
    Q_EMIT quarterTurnsChanged();
}

void StagePictureItem::setCornerRadius(double radius) {
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    isLayoutNew_ = true;
    update();
    Q_EMIT cornerRadiusChanged();
}

void StagePictureItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        isLayoutNew_ = true;
        update();
    }
}

void StagePictureItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged && value.boolValue && isImageNew_)
        update();
}

QSGNode* StagePictureItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (image_.isNull() || width() <= 0 || height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    // The cast holds because updatePaintNode returns either a PictureNode or null.
    auto* turn = static_cast<PictureNode*>(old);
    if (!turn) {
        turn = new PictureNode;
        isImageNew_ = true;
        isLayoutNew_ = true;
    }
    if (isLayoutNew_) {
        // The picture's own frame, before the turn: the rounded shape turns with it unchanged.
        const auto layout = TurnedImage::layout(width(), height(), quarterTurns_);
        // A 400 × 200 frame in a 200 × 400 item starts at (-100, 100); a quarter turn about the
        // item's centre then brings it over the item.
        const QPointF origin((width() - layout.frameWidth) / 2, (height() - layout.frameHeight) / 2);
        while (auto* band = turn->firstChild()) {
            turn->removeChildNode(band);
            delete band;
        }
        for (const auto& band :
             roundedBands(layout.frameWidth, layout.frameHeight, cornerRadius_, kBandStep)) {
            auto* node = new QSGSimpleTextureNode;
            node->setFlag(QSGNode::OwnedByParent, true);
            node->setFiltering(QSGTexture::Linear);
            node->setRect(origin.x() + band.x, origin.y() + band.y, band.width, band.height);
            // Maps points of the frame to pixels: in a frame 300 points wide, a band at x = 10 of
            // a 900-pixel picture starts at pixel 30.
            node->setSourceRect(band.x / layout.frameWidth * image_.width(),
                                band.y / layout.frameHeight * image_.height(),
                                band.width / layout.frameWidth * image_.width(),
                                band.height / layout.frameHeight * image_.height());
            // A new PictureNode has no texture yet; show() below then gives one to the bands.
            if (turn->texture())
                node->setTexture(turn->texture());
            turn->appendChildNode(node);
        }
        // The last translate acts first on a point: the centre moves to the origin, the turn
        // follows, and the first translate moves it back.
        QTransform transform;
        transform.translate(width() / 2, height() / 2);
        transform.rotate(layout.rotation);
        transform.translate(-width() / 2, -height() / 2);
        turn->setMatrix(QMatrix4x4(transform));
        isLayoutNew_ = false;
    }
    // Comes after the layout, so that show() also reaches bands that were just built.
    if (isImageNew_) {
        turn->show(window()->createTextureFromImage(image_));
        isImageNew_ = false;
    }
    return turn;
}

}  // namespace lumvane::stage
