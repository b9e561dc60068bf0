#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/Command.h"
#include "support/TempFolder.h"

namespace lumvane::testing {

// Numbers in the process's locale are written with a decimal comma while it lives ("0,5"), as
// under a German locale; "C" again after. The locale holds only its numeric part, compiled with
// localedef into a folder of its own, so the test needs no locale installed. `isActive()` is false
// when it could not be made.
class CommaLocale {
  public:
    CommaLocale() {
        std::ofstream(folder_.file("comma.src")) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                                    "grouping 3;3\nEND LC_NUMERIC\n";
        // localedef warns, and exits 1, about the parts left out; the numeric part is written.
        commandOutput("localedef -c -i '" + folder_.file("comma.src") + "' -f UTF-8 '" +
                      folder_.file("comma.UTF-8") + "' >/dev/null 2>&1");
        ::setenv("LOCPATH", folder_.path().c_str(), 1);
        isActive_ = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr &&
                    std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool isActive() const { return isActive_; }

  private:
    TempFolder folder_;
    bool isActive_ = false;
};

}  // namespace lumvane::testing
