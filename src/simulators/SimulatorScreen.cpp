/*
 * Settles which screen of a simulator is in use and answers questions about it.
 * SimulatorScreen::current tries the notes first, then lists the device's screens and has
 * ScreenNotes::choose pick one, which calls the asker given at construction when there are
 * several. A note made by a display outranks a choice. interfaceOrientation takes the same path to
 * a screen number before it reads that screen's orientation, and activeDisplayOfAnswer decodes the
 * JSON that askActiveDisplay gets from the device tool.
 */
#include "simulators/SimulatorScreen.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/simulator/Orientation.h"
#include "simulators/CoreSimulator.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {
namespace {

constexpr core::BootTime kChoiceLifetime = std::chrono::seconds(2);

}  // namespace

bool ScreenNotes::Note::isFresh(core::BootTime now) const {
    return isReadByADisplay || now - at < kChoiceLifetime;
}

ScreenNotes::ScreenNotes(ActiveDisplayAsker asker) : asker_(std::move(asker)) {}

std::optional<SimulatorScreen> ScreenNotes::freshScreen(const std::string& udid, core::BootTime now) const {
    std::scoped_lock lock(mutex_);
    const auto found = notes_.find(udid);
    if (found != notes_.end() && found->second.isFresh(now))
        return found->second.screen;
    return std::nullopt;
}

SimulatorScreen ScreenNotes::choose(const std::string& udid, const std::vector<int>& numbers,
                                    core::BootTime now) {
    // Looked up again because another thread may have noted a screen since the caller's own check;
    // a hit saves a run of the asker.
    if (auto fresh = freshScreen(udid, now))
        return *fresh;
    if (numbers.empty())
        return SimulatorScreen{1, false};
    int chosen = numbers.front();
    if (numbers.size() > 1) {
        const auto active = asker_(udid);
        // The asker's answer counts only if it is among the listed screens. With numbers {1, 3},
        // an answer of 3 chooses 3, while an answer of 2 or none leaves the first, 1.
        if (active && std::find(numbers.begin(), numbers.end(), *active) != numbers.end())
            chosen = *active;
    }
    const SimulatorScreen screen{chosen, numbers.size() > 1};
    std::scoped_lock lock(mutex_);
    // The asker ran with the lock released, so the notes may have changed. Only a display's note
    // stops the write below; another thread's choice is replaced.
    const auto found = notes_.find(udid);
    if (found != notes_.end() && found->second.isReadByADisplay)
        return found->second.screen;  // a display noted its screen meanwhile
    // The reader stays null here, so a display that closes and passes its own pointer to
    // removeNote leaves this choice alone.
    notes_[udid] = Note{screen, false, now};
    return screen;
}

void ScreenNotes::noteReadByDisplay(const std::string& udid, SimulatorScreen screen, core::BootTime now,
                                    const void* reader) {
    std::scoped_lock lock(mutex_);
    // Replaces whatever was noted, also another display's note: the display that noted last wins.
    notes_[udid] = Note{screen, true, now, reader};
}

void ScreenNotes::removeNote(const std::string& udid, const void* reader) {
    std::scoped_lock lock(mutex_);
    const auto note = notes_.find(udid);
    // If display A notes a screen, then B does, and A closes, the reader is B's pointer and the
    // note stays.
    if (note != notes_.end() && note->second.reader == reader)
        notes_.erase(note);
}

SimulatorScreen SimulatorScreen::current(const std::string& udid, ScreenNotes& notes, XcodeLookup& xcode) {
    if (auto fresh = notes.freshScreen(udid, core::Clock::system().sinceBoot()))
        return *fresh;
    const auto device = coreSimulatorDevice(udid, xcode.current().developerDirectory);
    // Nothing is noted for an unknown device, so the next call looks for it again.
    if (!device)
        return SimulatorScreen{1, false};
    std::vector<int> numbers;
    // The order is kept, since choose falls back to the first number.
    for (const auto& entry : coreSimulatorScreens(*device))
        numbers.push_back(static_cast<int>(entry.id));
    return notes.choose(udid, numbers, core::Clock::system().sinceBoot());
}

std::optional<int> activeDisplayOfAnswer(const std::string& json) {
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object, so the next check covers it too.
    const auto answer = nlohmann::json::parse(json, nullptr, false);
    if (!answer.is_object())
        return std::nullopt;
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_object())
        return std::nullopt;
    const auto displays = result->find("displays");
    if (displays == result->end() || !displays->is_array())
        return std::nullopt;
    // Every entry must decode (an integer displayId, an optional flag), as the whole answer fails otherwise.
    std::optional<int> active;
    for (const auto& display : *displays) {
        if (!display.is_object())
            return std::nullopt;
        const auto id = display.find("displayId");
        if (id == display.end() || !id->is_number_integer())
            return std::nullopt;
        const auto flag = display.find("active");
        if (flag != display.end() && !flag->is_null() && !flag->is_boolean())
            return std::nullopt;
        // The first active display is kept, but the loop goes on so that later entries are still
        // checked.
        if (!active && flag != display.end() && flag->is_boolean() && flag->get<bool>())
            active = id->get<int>();
    }
    return active;
}

std::optional<int> askActiveDisplay(XcodeLookup& xcode, const std::string& udid) {
    const auto run =
        runTool(xcode.current().devicectlPath(),
                {"device", "info", "displays", "--device", udid, "--quiet", "--json-output", "-"},
                std::nullopt, false, {}, 5);
    if (!run || run->status != 0)
        return std::nullopt;
    return activeDisplayOfAnswer(run->output);
}

std::optional<int> interfaceOrientation(const std::string& udid, ScreenNotes& notes, XcodeLookup& xcode) {
    // This yields only a number, so the device's screens are listed again below to reach the
    // matching descriptor.
    const int number = SimulatorScreen::current(udid, notes, xcode).number;
    const auto device = coreSimulatorDevice(udid, xcode.current().developerDirectory);
    if (!device)
        return std::nullopt;
    for (const auto& entry : coreSimulatorScreens(*device)) {
        if (entry.id != number)
            continue;
        const auto orientation = coreSimulatorScreenOrientation(entry.descriptor);
        return orientation ? platform::interfaceQuarterTurns(*orientation) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace lumvane::simulators
