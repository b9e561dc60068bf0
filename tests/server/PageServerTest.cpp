#include <gtest/gtest.h>

#include "server/PageServer.h"

namespace lumvane::server {
namespace {

TEST(PageServerTest, RefusesAPortOutOfRange) {
    core::CooperativePool pool(1);
    auto started =
        PageServer::start(TlsIdentity{}, 70'000, std::nullopt, nullptr, IdleAllowance::standard(), pool);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), ServerError::invalidPort);
}

}  // namespace
}  // namespace lumvane::server
