#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lumvane::testing {

inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace lumvane::testing

// Skips a test whose outside service (a bus, a keyring, a browser) is missing, except under
// CI=true, where a missing service is a failure: CI installs and starts every service itself.
#define LUMVANE_REQUIRE_SERVICE(available, what)           \
    do {                                                   \
        if (!(available)) {                                \
            if (::lumvane::testing::runningInCi())         \
                FAIL() << "missing service: " << (what);   \
            GTEST_SKIP() << "missing service: " << (what); \
        }                                                  \
    } while (0)
