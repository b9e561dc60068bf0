#pragma once

#include <memory>

#include "base/UniqueFunction.h"

namespace lumvane::feeds {

// What a feed asks of the HID input of its simulator, which works on a serial queue of its own.
// The input subsystem installs the real one; until then a feed has the empty form, which sends
// nothing. Thread-safe; no call waits for the queue.
class SimulatorInput {
  public:
    virtual ~SimulatorInput() = default;

    // True while the owner has locked input to this simulator.
    virtual bool locked() const = 0;
    // Forgets the remembered lock state and lets go of the held touch and the HID connection.
    virtual void stop() = 0;
    // The last step at quit: lifts a held drag and flushes the HID parts in use; `done` runs once
    // that is over (on the input's queue).
    virtual void finish(core::UniqueFunction<void()> done) = 0;

    // The empty form: never locked, nothing is held, and `finish` is done at once.
    static std::shared_ptr<SimulatorInput> none();
};

}  // namespace lumvane::feeds
