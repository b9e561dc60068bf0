#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace lumvane::platform::keyboard {

// The keyboard files of the simulator runtime: the layout list and 'uchr' files under the runtime
// root, and a device's keyboard preferences in its data folder, as the host's layout reader
// expects them. Blocking file I/O; thread-safe for different folders.

// Under the runtime root.
inline constexpr std::string_view kHardwareKeyboardSupport =
    "/System/Library/PrivateFrameworks/TextInput.framework/HardwareKeyboardSupport.plist";
inline constexpr std::string_view kLayoutsBundle =
    "/System/Library/KeyboardLayouts/USBKeyboardLayouts.bundle";
// Under a device's data folder.
inline constexpr std::string_view kKeyboardPreferences =
    "/Library/Preferences/com.apple.keyboard.preferences.plist";
inline constexpr std::string_view kGlobalPreferences = "/Library/Preferences/.GlobalPreferences.plist";

// A fresh device's keyboard: the U.S. layout, chosen by its English (US) mode.
inline constexpr std::string_view kDefaultKeyboard = "en_US@sw=QWERTY;hw=Automatic";
inline constexpr std::string_view kDefaultLocale = "en_US";

// Writes the built-in layouts: HardwareKeyboardSupport.plist, USBKeyboardLayouts.plist and the
// uchrs/ files. Fails with an explanation.
core::Status<std::string> layOutKeyboardLayouts(const std::string& runtimeRoot);

// Writes a device's keyboard preferences naming `keyboard` (an identifier such as
// "de_DE@sw=QWERTZ;hw=German") and `locale`. Fails with an explanation.
core::Status<std::string> writeKeyboardPreferences(const std::string& dataPath, std::string_view keyboard,
                                                   std::string_view locale);

// The layout data the device's preferences name, found through the runtime root's lists the way
// the host finds it; empty when any step fails (the caller then types with U.S. keys).
std::vector<std::uint8_t> readDeviceLayout(const std::string& dataPath, const std::string& runtimeRoot);

// The built-in U.S. layout's data.
const std::vector<std::uint8_t>& usLayoutData();

}  // namespace lumvane::platform::keyboard
