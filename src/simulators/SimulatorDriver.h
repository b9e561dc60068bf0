#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Installed.h"
#include "base/Result.h"
#include "exec/BlockingPool.h"
#include "simulators/SimulatorHID.h"

namespace lumvane::input {
// Owned by input; this subsystem only passes them along.
struct KeyboardLayout;
struct SavedPasteboard;
}  // namespace lumvane::input

namespace lumvane::simulators {

class ScreenNotes;
class XcodeLookup;

// A point on a simulator's screen as fractions of its width and height from the top left.
struct ScreenPoint {
    double across = 0;
    double down = 0;
    bool operator==(const ScreenPoint&) const = default;
};

using KeyboardLayoutRef = std::shared_ptr<const input::KeyboardLayout>;
using SavedPasteboardRef = std::shared_ptr<const input::SavedPasteboard>;

// Everything the system does to a simulator beyond listing it and reading its screen. Each
// operation takes the simulator's UDID first; all are synchronous and may block (rotate up to
// 5 s, openHID up to 7 s, the waits up to 5, 4 and 2 s, the pasteboard for its tool runs), so they
// run on a simulator's input queue, never on a cooperative or main thread.
class SimulatorDriver {
  public:
    virtual ~SimulatorDriver() = default;

    // 0: an open HID connection, or why not.
    virtual core::Result<std::shared_ptr<SimulatorHID>, HIDFailure> openHID(const std::string& udid) = 0;
    // 1: the last boot date, while booted.
    virtual std::optional<core::WallTime> lastBootDate(const std::string& udid) = 0;
    // 2: turns the simulator left or right; true when done.
    virtual bool rotate(const std::string& udid, bool left) = 0;
    // 3: true when the memory warning was sent.
    virtual bool simulateMemoryWarning(const std::string& udid) = 0;
    // 4: the orientation as quarter turns 0 to 3.
    virtual std::optional<int> quarterTurns(const std::string& udid) = 0;
    // 5: the hardware keyboard's layout; null stands for the standard US layout.
    virtual KeyboardLayoutRef keyboardLayout(const std::string& udid) = 0;
    // 6: puts text on the pasteboard; the saved old pasteboard, or null when the text was not put.
    virtual SavedPasteboardRef putPasteboardText(const std::string& udid, const std::string& text) = 0;
    // 7: puts the saved pasteboard back.
    virtual void restorePasteboard(const std::string& udid, const SavedPasteboardRef& saved) = 0;
    // 8: the middle of the focused element's frame.
    virtual std::optional<ScreenPoint> focusedFieldPoint(const std::string& udid) = 0;
    // 9: the middle of the edit menu's Paste item.
    virtual std::optional<ScreenPoint> pasteItemPoint(const std::string& udid) = 0;
    // 10: returns once the Paste item is gone from the accessibility tree or the time is up.
    virtual void awaitPasteTreeRead(const std::string& udid) = 0;
};

// What the driver needs of input for the keyboard and the paste flow; input provides it at start-up.
// The asynchronous operations start their work elsewhere and call `done` once, from any thread.
class DriverInputSteps {
  public:
    virtual ~DriverInputSteps() = default;
    virtual KeyboardLayoutRef readSimulatorLayout(const std::string& udid) = 0;
    virtual SavedPasteboardRef putText(const std::string& udid, const std::string& text) = 0;
    virtual void restore(const std::string& udid, const SavedPasteboardRef& saved) = 0;
    // The runtime's localised titles of the Paste menu item.
    virtual std::vector<std::string> pasteTitles(const std::string& udid) = 0;
    // Reads the tree at most every 0.15 s for at most 4 s.
    virtual void findFocusedField(const std::string& udid,
                                  std::function<void(std::optional<ScreenPoint>)> done) = 0;
    // At most 3 s, until an item titled with one of the titles shows.
    virtual void findPasteItem(const std::string& udid, const std::vector<std::string>& titles,
                               std::function<void(std::optional<ScreenPoint>)> done) = 0;
    // At most 1 s, until no item titled with one of the titles shows.
    virtual void readTreeForPaste(const std::string& udid, const std::vector<std::string>& titles,
                                  std::function<void()> done) = 0;
};

// Blocks the calling thread until `start`'s work answers or `seconds` plus 1 s pass on the
// monotonic clock; nothing at the deadline, when the work runs on and its late answer is dropped.
std::optional<ScreenPoint> runDriverWaitBlocking(
    const std::function<void(std::function<void(std::optional<ScreenPoint>)>)>& start, double seconds);
// The same for work without an answer; true when it ended in time.
bool runDriverReadBlocking(const std::function<void(std::function<void()>)>& start, double seconds);

// The real driver over the runtime's frameworks and the device tool of the selected Xcode.
// Thread-safe; it keeps no state of its own beyond the screen notes and the Xcode lookup it is given.
class XcodeDriver final : public SimulatorDriver {
  public:
    // `hasDTUHID`: the device framework offers every operation the HID connection needs.
    // `steps`: input's part, or null, when slots 5 to 10 give their neutral answers.
    // `blocking` is borrowed and must outlive the driver. `notes`: the screens in use; `xcode`:
    // the selected Xcode; both borrowed, must outlive the driver and its HID connections.
    XcodeDriver(core::BlockingPool& blocking, bool hasDTUHID, std::shared_ptr<DriverInputSteps> steps,
                ScreenNotes& notes, XcodeLookup& xcode);

    core::Result<std::shared_ptr<SimulatorHID>, HIDFailure> openHID(const std::string& udid) override;
    std::optional<core::WallTime> lastBootDate(const std::string& udid) override;
    bool rotate(const std::string& udid, bool left) override;
    bool simulateMemoryWarning(const std::string& udid) override;
    std::optional<int> quarterTurns(const std::string& udid) override;
    KeyboardLayoutRef keyboardLayout(const std::string& udid) override;
    SavedPasteboardRef putPasteboardText(const std::string& udid, const std::string& text) override;
    void restorePasteboard(const std::string& udid, const SavedPasteboardRef& saved) override;
    std::optional<ScreenPoint> focusedFieldPoint(const std::string& udid) override;
    std::optional<ScreenPoint> pasteItemPoint(const std::string& udid) override;
    void awaitPasteTreeRead(const std::string& udid) override;

    const bool hasDTUHID;

  private:
    core::BlockingPool& blocking_;
    const std::shared_ptr<DriverInputSteps> steps_;
    ScreenNotes& notes_;
    XcodeLookup& xcode_;
};

// The driver every caller holds: each operation goes to the driver installed now, or gives the
// neutral answer when none is (noInput, nothing, false, the US layout, nothing happens). The box's
// lock is held only to copy the driver out. The application object owns the one its services
// share. Thread-safe.
class InstalledDriver final : public SimulatorDriver {
  public:
    // Replaces the driver; calls that already took the old one finish with it.
    void install(std::shared_ptr<SimulatorDriver> driver);

    core::Result<std::shared_ptr<SimulatorHID>, HIDFailure> openHID(const std::string& udid) override;
    std::optional<core::WallTime> lastBootDate(const std::string& udid) override;
    bool rotate(const std::string& udid, bool left) override;
    bool simulateMemoryWarning(const std::string& udid) override;
    std::optional<int> quarterTurns(const std::string& udid) override;
    KeyboardLayoutRef keyboardLayout(const std::string& udid) override;
    SavedPasteboardRef putPasteboardText(const std::string& udid, const std::string& text) override;
    void restorePasteboard(const std::string& udid, const SavedPasteboardRef& saved) override;
    std::optional<ScreenPoint> focusedFieldPoint(const std::string& udid) override;
    std::optional<ScreenPoint> pasteItemPoint(const std::string& udid) override;
    void awaitPasteTreeRead(const std::string& udid) override;

  private:
    core::Installed<SimulatorDriver> driver_;
};

// The start-up's wiring: installs into `driver` an XcodeDriver over `notes` and `xcode` whose HID is
// on exactly when no device-framework operation is missing, and logs "touches are off: ..." with
// their count otherwise. `blocking`, `notes` and `xcode` are borrowed and must outlive the
// installed driver.
void installXcodeDriver(InstalledDriver& driver, core::BlockingPool& blocking, ScreenNotes& notes,
                        XcodeLookup& xcode, std::shared_ptr<DriverInputSteps> steps);

}  // namespace lumvane::simulators
