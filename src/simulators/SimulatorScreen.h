#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace lumvane::simulators {

class ScreenNotes;
class XcodeLookup;

// Which screen of a simulator is in use: the one touches target, whose orientation the driver
// reports and that the display reads. A plain value.
struct SimulatorScreen {
    int number = 1;               // 1 is the main screen
    bool isOneOfSeveral = false;  // the simulator had more than one screen when it was chosen

    bool operator==(const SimulatorScreen&) const = default;

    // The screen in use: a fresh note in `notes`, else a choice among the screens of the device in
    // `xcode`'s device set (asking the device tool when there are several), noted there. (1, false)
    // when the device or its screens are unknown. Blocking (the device tool may run for 5 s):
    // never on a cooperative or main thread.
    static SimulatorScreen current(const std::string& udid, ScreenNotes& notes, XcodeLookup& xcode);
};

// The notes of the screens in use; the application object owns the one instance and hands it to
// the driver and the displays. A display that reads a screen notes it, and its
// note wins while it reads; a choice is reused for 2 s on the monotonic clock. Thread-safe: one
// lock, held only to read or write the notes, never while the bridge or the device tool runs.
class ScreenNotes {
  public:
    // Gives the active display's number of a simulator with several screens, or nothing.
    using ActiveDisplayAsker = std::function<std::optional<int>(const std::string& udid)>;

    struct Note {
        SimulatorScreen screen;
        bool isReadByADisplay = false;
        core::BootTime at{};  // when the note was made
        // The display that reads the screen; compared, never dereferenced.
        const void* reader = nullptr;

        // Read by a display, or made less than 2 s before `now`.
        bool isFresh(core::BootTime now) const;
    };

    explicit ScreenNotes(ActiveDisplayAsker asker);

    // The fresh note's screen, if any.
    std::optional<SimulatorScreen> freshScreen(const std::string& udid, core::BootTime now) const;

    // Chooses among `numbers` (the bridge's order) and notes the choice, unless a display noted a
    // screen meanwhile, which then wins. No numbers: (1, false) and no note.
    SimulatorScreen choose(const std::string& udid, const std::vector<int>& numbers, core::BootTime now);

    // The display `reader` reads `screen` of the simulator from now on; its note stays fresh until
    // removed.
    void noteReadByDisplay(const std::string& udid, SimulatorScreen screen, core::BootTime now,
                           const void* reader = nullptr);
    // The display `reader` closed: its note goes, unless a newer display of the simulator has noted
    // its own screen meanwhile.
    void removeNote(const std::string& udid, const void* reader = nullptr);

  private:
    const ActiveDisplayAsker asker_;
    mutable std::mutex mutex_;
    std::map<std::string, Note> notes_;  // Guarded by mutex_.
};

// The active display's number according to `xcode`'s device tool ("devicectl device info
// displays"), within 5 s; nothing when the tool fails or names none.
std::optional<int> askActiveDisplay(XcodeLookup& xcode, const std::string& udid);

// The active display in the device tool's answer: the first display marked active. Nothing when
// the answer does not decode.
std::optional<int> activeDisplayOfAnswer(const std::string& json);

// The interface orientation of the screen in use, as quarter turns; nothing when unreadable.
std::optional<int> interfaceOrientation(const std::string& udid, ScreenNotes& notes, XcodeLookup& xcode);

}  // namespace lumvane::simulators
