#pragma once

#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <memory>

namespace lumvane::stage {

// A texture node that owns the one texture it shows and lets it go when it takes the next.
class OwnedTextureNode final : public QSGSimpleTextureNode {
  public:
    void show(QSGTexture* texture) {
        setTexture(texture);
        texture_.reset(texture);
    }

  private:
    std::unique_ptr<QSGTexture> texture_;
};

}  // namespace lumvane::stage
