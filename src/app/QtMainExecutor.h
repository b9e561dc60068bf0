#pragma once

#include "exec/MainExecutor.h"

namespace lumvane::shell {

// The main actor of the application: the Qt GUI thread. Work is queued to the application object
// and runs in its event loop, in order; work posted once the loop has ended never runs.
// Thread-safe. Requires: the QApplication exists for as long as work is posted.
class QtMainExecutor final : public core::MainExecutor {
  public:
    void post(std::function<void()> work) override;
    bool isCurrent() const override;
};

}  // namespace lumvane::shell
