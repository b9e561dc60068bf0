#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace lumvane::core {
namespace {

// Three steps run in order through the early-return macros; each step is told whether to fail and
// records that it ran, so a case shows both what came back and where the run stopped.
struct Steps {
    std::vector<bool> fails;
    std::vector<int> ran;

    Result<std::unique_ptr<int>, std::string> open(int step) {
        ran.push_back(step);
        if (fails[step])
            return Failure("step " + std::to_string(step) + " failed");
        return std::make_unique<int>(step + 10);
    }
    Status<std::string> check(int step) {
        ran.push_back(step);
        if (fails[step])
            return Failure("step " + std::to_string(step) + " failed");
        return Done{};
    }

    Result<int, std::string> run() {
        LUMVANE_TRY_ASSIGN(auto first, open(0));
        LUMVANE_TRY(check(1));
        LUMVANE_TRY_ASSIGN(const std::unique_ptr<int> third, open(2));
        return *first + *third;
    }
};

TEST(Result, TryReturnsTheFirstFailureAndRunsNothingAfterIt) {
    struct Case {
        const char* name;
        std::vector<bool> fails;
        std::vector<int> ran;
        std::optional<int> value;  // nothing: `error` came back
        std::string error;
    };
    const Case cases[] = {
        {"every step succeeds", {false, false, false}, {0, 1, 2}, 22, ""},
        {"the first value fails", {true, false, false}, {0}, std::nullopt, "step 0 failed"},
        {"the status in the middle fails", {false, true, false}, {0, 1}, std::nullopt, "step 1 failed"},
        {"the last value fails", {false, false, true}, {0, 1, 2}, std::nullopt, "step 2 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Steps steps{c.fails, {}};
        const auto result = steps.run();
        EXPECT_EQ(steps.ran, c.ran);
        ASSERT_EQ(result.ok(), c.value.has_value());
        if (c.value)
            EXPECT_EQ(*result, *c.value);
        else
            EXPECT_EQ(result.error(), c.error);
    }
}

}  // namespace
}  // namespace lumvane::core
