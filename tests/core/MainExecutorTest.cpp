/*
 * Checks that work posted to a ThreadMainExecutor runs where isCurrent is true, while the posting
 * thread itself is not current.
 */
#include <gtest/gtest.h>

#include <future>

#include "exec/MainExecutor.h"

namespace lumvane::core {
namespace {

TEST(MainExecutor, ThreadExecutorRunsWorkOnItsThread) {
    auto main = std::make_shared<ThreadMainExecutor>();
    std::promise<bool> onMain;
    main->post([&] { onMain.set_value(main->isCurrent()); });
    EXPECT_TRUE(onMain.get_future().get());
    EXPECT_FALSE(main->isCurrent());
}

}  // namespace
}  // namespace lumvane::core
