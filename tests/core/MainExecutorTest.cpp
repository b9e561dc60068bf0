#include <gtest/gtest.h>

#include <future>

#include "core/MainExecutor.h"

namespace lumvane::core {
namespace {

TEST(MainExecutor, InstalledThreadExecutorRunsWork) {
    auto main = std::make_shared<ThreadMainExecutor>();
    MainExecutor::install(main);
    std::promise<bool> onMain;
    MainExecutor::current()->post([&] { onMain.set_value(MainExecutor::current()->isCurrent()); });
    EXPECT_TRUE(onMain.get_future().get());
    EXPECT_FALSE(main->isCurrent());
    MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace lumvane::core
