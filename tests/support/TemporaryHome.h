#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/TempFolder.h"

namespace lumvane::testing {

// Points $HOME at a fresh folder for the life of this object, then back to what it was.
class TemporaryHome {
  public:
    TemporaryHome() {
        if (const char* home = std::getenv("HOME"))
            saved_ = home;
        setenv("HOME", folder_.path().c_str(), 1);
    }
    ~TemporaryHome() {
        if (saved_)
            setenv("HOME", saved_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::string& path() const { return folder_.path(); }

  private:
    TempFolder folder_;
    std::optional<std::string> saved_;
};

}  // namespace lumvane::testing
