#pragma once

#include "shell/AppAppearance.h"

namespace lumvane::shell {

// Applies the appearance to the application's widgets: light and dark set the Fusion style with
// its light palette or a dark one; system keeps the desktop's style and palette.
// Requires: the QApplication exists; on its thread.
void applyAppearance(AppAppearance appearance);

}  // namespace lumvane::shell
