#pragma once

#include "panels/ActivityExport.h"

namespace lumvane::panels {

// The system's save panel: a modal file dialog over the active window. GUI thread only, in a
// QApplication.
class DialogFileChooser final : public FileChooser {
  public:
    std::optional<std::string> chooseSaveFile(const std::string& proposedName) override;
};

}  // namespace lumvane::panels
