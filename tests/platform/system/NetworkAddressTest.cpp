/*
 * Checks which address is preferred from a given list, using a table of fixed lists, and then what
 * the running machine's own list leaves out.
 */
#include <gtest/gtest.h>

#include "platform/system/NetworkAddress.h"

namespace lumvane::platform {
namespace {

TEST(NetworkAddressTest, PreferredAddress) {
    struct Case {
        const char* name;
        std::vector<NetworkAddress> addresses;
        std::optional<std::string> preferred;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"tunnel in the shared range", {{"en0", "192.168.1.20"}, {"utun4", "100.101.7.3"}}, "100.101.7.3"},
        {"first tunnel", {{"en0", "192.168.1.20"}, {"utun4", "10.8.0.2"}}, "10.8.0.2"},
        {"first entry", {{"en0", "192.168.1.20"}, {"en1", "10.0.0.5"}}, "192.168.1.20"},
        {"above the shared range", {{"eth0", "192.168.1.20"}, {"wg0", "100.128.0.1"}}, "100.128.0.1"},
        {"shared range wins over an earlier tunnel",
         {{"tun0", "10.8.0.2"}, {"tailscale0", "100.64.0.1"}},
         "100.64.0.1"},
        {"shared range off a tunnel is no first choice",
         {{"eth0", "100.64.0.1"}, {"ppp0", "10.1.1.1"}},
         "10.1.1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetworkAddress::preferred(c.addresses), c.preferred);
    }
}

// The result depends on the machine; with no addresses the loop does not run and the test passes.
// A colon would mean an IPv6 address.
TEST(NetworkAddressTest, CurrentListsNoLoopbackOrLinkLocal) {
    for (const auto& entry : NetworkAddress::current()) {
        EXPECT_FALSE(entry.address.starts_with("127.")) << entry.interface;
        EXPECT_FALSE(entry.address.starts_with("169.254.")) << entry.interface;
        EXPECT_EQ(entry.address.find(':'), std::string::npos) << entry.interface;
    }
}

}  // namespace
}  // namespace lumvane::platform
