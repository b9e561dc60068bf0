#pragma once

#include "panels/ActivityExport.h"

namespace lumvane::panels {

// A save panel that the owner always cancels.
class NoChooser final : public FileChooser {
  public:
    std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
};

}  // namespace lumvane::panels
