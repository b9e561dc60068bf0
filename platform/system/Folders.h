#pragma once

#include <string>

namespace lumvane::platform {

// The user's folders for the application, from the XDG variables with their usual fallbacks.
// None of them is created here. Thread-safe as long as nobody changes the environment meanwhile.

// $XDG_DATA_HOME/lumvane, else ~/.local/share/lumvane: stored data (the file keychain, the device set).
std::string dataFolder();

// $XDG_CONFIG_HOME/lumvane, else ~/.config/lumvane: the user defaults.
std::string configFolder();

// $XDG_RUNTIME_DIR/lumvane, else /run/user/<uid>/lumvane when the login has that folder, else
// /tmp/lumvane-<uid>: sockets and other per-login files.
std::string runtimeFolder();

// $TMPDIR, else /tmp.
std::string temporaryFolder();

// The user's home folder: $HOME, else the password database's entry.
std::string homeFolder();

}  // namespace lumvane::platform
