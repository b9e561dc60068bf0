#pragma once

#include <memory>

#include "exec/BlockingPool.h"
#include "exec/MainExecutor.h"
#include "model/ModelPorts.h"
#include "picture/Timers.h"

namespace lumvane::shell {

// The model's executor over the running application's: its main executor, its blocking pool (on
// the tool lane, since the model's background work runs tools and may wait long; short work on the
// quick lane, where no tool run holds it up) and timers whose work moves on to the main executor. The pool
// and the timers are borrowed and outlive every task given to them; the work they hold keeps the main
// executor alive, never this.
class ServiceExecutor final : public ModelExecutor {
  public:
    ServiceExecutor(std::shared_ptr<core::MainExecutor> main, core::BlockingPool& blocking,
                    picture::Timers& timers)
        : main_(std::move(main)), blocking_(blocking), timers_(timers) {}

    void post(std::function<void()> work) override { main_->post(std::move(work)); }
    void inBackground(std::function<void()> work, std::function<void()> then) override;
    void inBackgroundShort(std::function<void()> work, std::function<void()> then) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> work) override;

  private:
    const std::shared_ptr<core::MainExecutor> main_;
    core::BlockingPool& blocking_;
    picture::Timers& timers_;
};

}  // namespace lumvane::shell
