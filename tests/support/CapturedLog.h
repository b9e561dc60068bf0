#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/LogLimiter.h"
#include "support/TempFolder.h"

namespace lumvane::testing {

// The log lines written while it lives.
class CapturedLog {
  public:
    // Every peer's allowance of log lines starts afresh, whatever earlier tests of the process sent.
    CapturedLog() : quiet_(::open("/dev/null", O_WRONLY)) {
        core::LogLimiter::peers().forgetAll();
        core::installLogFile(std::make_shared<core::LogFile>(folder_.file("log"), quiet_));
    }
    ~CapturedLog() {
        core::installLogFile(nullptr);
        ::close(quiet_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The texts of the lines, without their times.
    std::vector<std::string> lines() const {
        std::ifstream file(folder_.file("log"));
        std::vector<std::string> texts;
        for (std::string line; std::getline(file, line);)
            texts.push_back(line.size() > 9 ? line.substr(9) : line);
        return texts;
    }
    std::size_t count(const std::string& text) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }

  private:
    TempFolder folder_;
    int quiet_;
};

}  // namespace lumvane::testing
