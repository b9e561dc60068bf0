#pragma once

#include <functional>
#include <memory>

#include "exec/SerialQueue.h"

namespace lumvane::core {

// The main actor: the one thread that owns the model and every view model. The application binds
// it to the Qt GUI thread and hands it to the services that need it; tests use a plain thread
// (ThreadMainExecutor). Thread-safe.
class MainExecutor {
  public:
    virtual ~MainExecutor() = default;
    // Runs `work` on the main thread, after what was posted before it.
    virtual void post(std::function<void()> work) = 0;
    // True on the main thread.
    virtual bool isCurrent() const = 0;
};

// A main executor on a dedicated thread, for tests and tools without a GUI.
class ThreadMainExecutor final : public MainExecutor {
  public:
    ThreadMainExecutor() : queue_("main") {}
    void post(std::function<void()> work) override { queue_.post(std::move(work)); }
    bool isCurrent() const override { return queue_.isCurrent(); }

  private:
    SerialQueue queue_;
};

}  // namespace lumvane::core
