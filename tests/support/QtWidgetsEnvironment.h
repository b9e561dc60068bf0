#pragma once

#include <QApplication>
#include <cstdlib>

#include "support/QtGuiEnvironment.h"

namespace lumvane::testing {

// The widgets' application that painted items and the activity chart need, on the offscreen
// platform with software drawing unless a display was chosen, and the plain control style the
// views are drawn for. A test file registers it once:
//   const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);
class QtWidgetsEnvironment : public QtApplicationEnvironment<QApplication> {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QT_QUICK_BACKEND", "software", 0);
        setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
        QtApplicationEnvironment::SetUp();
    }
};

}  // namespace lumvane::testing
