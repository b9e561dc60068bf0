/*
 * Turns key presses into text with a layout held in memory, checking before each press whether the
 * preference files have changed. `press` first lets `reloadIfChanged` refresh the layout, then
 * translates the key and carries the dead-key state over to the next press.
 */
#include "platform/keyboard/DeviceKeyboard.h"

#include <sys/stat.h>

#include "platform/keyboard/KeyTranslator.h"
#include "platform/keyboard/KeyboardFiles.h"

namespace lumvane::platform::keyboard {
namespace {

// When the device's keyboard preferences last changed (the later of the two files); nothing when
// neither exists.
std::optional<std::timespec> preferencesTime(const std::string& dataPath) {
    std::optional<std::timespec> latest;
    for (const auto file : {kKeyboardPreferences, kGlobalPreferences}) {
        struct stat info {};
        if (::stat((dataPath + std::string(file)).c_str(), &info) != 0)
            continue;
        const std::timespec changed = info.st_mtim;
        if (!latest || changed.tv_sec > latest->tv_sec ||
            (changed.tv_sec == latest->tv_sec && changed.tv_nsec > latest->tv_nsec)) {
            latest = changed;
        }
    }
    return latest;
}

bool sameTime(const std::optional<std::timespec>& a, const std::optional<std::timespec>& b) {
    // Two missing times count as equal, so a device without preference files does not reload on
    // each press.
    if (!a || !b)
        return !a && !b;
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

}  // namespace

DeviceKeyboard::DeviceKeyboard(std::string dataPath, std::string runtimeRoot)
    : dataPath_(std::move(dataPath)), runtimeRoot_(std::move(runtimeRoot)) {}

void DeviceKeyboard::reloadIfChanged() {
    const auto changed = preferencesTime(dataPath_);
    if (!layout_.empty() && sameTime(changed, preferencesChanged_))
        return;
    // The time is taken before the layout is read, so a change made during the read shows up as a
    // new time on the next press.
    preferencesChanged_ = changed;
    layout_ = readDeviceLayout(dataPath_, runtimeRoot_);
    if (layout_.empty())
        layout_ = usLayoutData();
    // State numbers have meaning only within one layout, so a pending accent is dropped with the
    // old one.
    deadKeyState_ = 0;
}

std::optional<std::u16string> DeviceKeyboard::press(std::uint16_t usage, std::uint32_t modifiers) {
    reloadIfChanged();
    const auto translation = translate(layout_, usage, modifiers, deadKeyState_);
    if (!translation) {
        deadKeyState_ = 0;
        return std::nullopt;
    }
    deadKeyState_ = translation->deadKeyState;
    // Text can come together with a pending state, when a second dead key pushes out the first
    // accent; that text must still be returned.
    if (translation->length == 0 && deadKeyState_ != 0)
        return std::nullopt;
    return std::u16string(translation->units.data(), translation->length);
}

}  // namespace lumvane::platform::keyboard
