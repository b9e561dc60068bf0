#pragma once

#include "model/ModelPorts.h"

namespace lumvane::shell {

// The desktop's clipboard through Qt. Main thread, with a QGuiApplication.
class QtClipboard final : public Clipboard {
  public:
    void setText(const std::string& text) override;
};

}  // namespace lumvane::shell
