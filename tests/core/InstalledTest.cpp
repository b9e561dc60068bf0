/*
 * Checks that a box starts out empty, that installing replaces what later callers get, and that an
 * earlier holder keeps its old value.
 */
#include <gtest/gtest.h>

#include "base/Installed.h"

namespace lumvane::core {
namespace {

TEST(Installed, ReplacingGivesCallersTheNewServiceAndKeepsTheOldAliveForHolders) {
    Installed<int> box;
    EXPECT_EQ(box.get(), nullptr);
    box.install(std::make_shared<int>(1));
    auto held = box.get();
    box.install(std::make_shared<int>(2));
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(*box.get(), 2);
}

}  // namespace
}  // namespace lumvane::core
