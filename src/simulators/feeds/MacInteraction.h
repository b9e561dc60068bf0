#pragma once

#include <memory>

namespace lumvane::feeds {

// What a feed asks of the reader of the touches made on its simulator at the machine itself. The
// input subsystem installs the real one; until then a feed has the empty form, which reads
// nothing. Thread-safe; no call waits.
class MacInteraction {
  public:
    virtual ~MacInteraction() = default;

    // Reads touches only while `watching` is true.
    virtual void setWatching(bool watching) = 0;
    // Stops the touch reader for good: marks its stream stopped and interrupts a running reader.
    virtual void stopStream() = 0;

    // The empty form: nothing is read.
    static std::shared_ptr<MacInteraction> none();
};

}  // namespace lumvane::feeds
