#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/KeyboardLayout.h"
#include "input/PasteLookups.h"
#include "input/Pasteboard.h"
#include "simulators/SimulatorDriver.h"

namespace lumvane::simulators {
class XcodeLookup;
}

namespace lumvane::input {

// Input's part of the simulator driver: the hardware keyboard's layout, the pasteboard around a
// paste, and the three tree waits of a paste run, each reading the tree at most every 0.15 s until
// it sees what it waits for or its limit passes. The waits poll on the calling thread (the input
// actor's, which waits for them anyway) and call `done` before they return, so no thread outlives
// its caller; a read still running at the limit ends the wait when it answers. Thread-safe.
class InputDriverSteps final : public simulators::DriverInputSteps {
  public:
    // `xcode` is borrowed and must outlive the steps. `toolPath`: the pasteboard tool, none when
    // the application lacks it. `tree`: the tree reads, null when none are installed.
    InputDriverSteps(simulators::XcodeLookup& xcode, std::optional<std::string> toolPath,
                     std::shared_ptr<PasteTreeReads> tree);

    simulators::KeyboardLayoutRef readSimulatorLayout(const std::string& udid) override;
    simulators::SavedPasteboardRef putText(const std::string& udid, const std::string& text) override;
    void restore(const std::string& udid, const simulators::SavedPasteboardRef& saved) override;
    std::vector<std::string> pasteTitles(const std::string& udid) override;
    void findFocusedField(const std::string& udid,
                          std::function<void(std::optional<ScreenPoint>)> done) override;
    void findPasteItem(const std::string& udid, const std::vector<std::string>& titles,
                       std::function<void(std::optional<ScreenPoint>)> done) override;
    void readTreeForPaste(const std::string& udid, const std::vector<std::string>& titles,
                          std::function<void()> done) override;

  private:
    Pasteboard::Tools tools() const;

    simulators::XcodeLookup& xcode_;
    const std::optional<std::string> toolPath_;
    const std::shared_ptr<PasteTreeReads> tree_;
    KeyboardLayouts layouts_;
};

// Reads the tree every `interval` seconds until `holds` is true of a read or `limit` seconds pass:
// the last read, or nothing when no read gave a view. Blocking.
std::optional<PasteTreeView> pollPasteTree(PasteTreeReads& tree, const std::string& udid,
                                           const std::set<std::string>& titles, double limit, double interval,
                                           const std::function<bool(const PasteTreeView&)>& holds);

}  // namespace lumvane::input
