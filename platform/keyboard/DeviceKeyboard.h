#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::platform::keyboard {

// A device's hardware keyboard: turns key presses into text through the layout that the device's
// preferences name (read again when they change), keeping the dead-key state between presses, so
// the device types what the host planned with the same layout files. Falls back to the built-in
// U.S. layout when the named one cannot be read. Thread rule: one thread (the device's).
class DeviceKeyboard {
  public:
    DeviceKeyboard(std::string dataPath, std::string runtimeRoot);

    // A key (HID usage, page 7) going down with `modifiers` (the modifier-key state bits of
    // KeyTranslator.h). The UTF-16 text it types (empty for none); nothing when it is a dead key
    // waiting for the next press, or when the layout cannot translate it.
    std::optional<std::u16string> press(std::uint16_t usage, std::uint32_t modifiers);

  private:
    void reloadIfChanged();

    std::string dataPath_;
    std::string runtimeRoot_;
    std::vector<std::uint8_t> layout_;
    std::uint32_t deadKeyState_ = 0;
    std::optional<std::timespec> preferencesChanged_;
};

}  // namespace lumvane::platform::keyboard
