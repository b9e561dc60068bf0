#pragma once

#include <string>
#include <vector>

#include "panels/ActivityExport.h"

namespace lumvane::panels {

// A save panel that the owner always cancels.
class NoChooser final : public FileChooser {
  public:
    std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
};

// A save panel where the owner always picks `path`; it keeps the names it proposed.
class PathChooser final : public FileChooser {
  public:
    explicit PathChooser(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> chooseSaveFile(const std::string& proposedName) override {
        proposed.push_back(proposedName);
        return path_;
    }
    std::vector<std::string> proposed;

  private:
    std::string path_;
};

}  // namespace lumvane::panels
