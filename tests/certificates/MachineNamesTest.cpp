/*
 * Checks how a host name and interface addresses become the names a certificate is made for.
 */
#include <gtest/gtest.h>

#include "certificates/MachineNames.h"

namespace lumvane::certificates {
namespace {

TEST(MachineNamesTest, NamesFromTheHostNameAndAddresses) {
    const auto names = machineNames("My-Box.example.org",
                                    {{"en0", "192.168.1.9"}, {"en1", "192.168.1.10"}, {"en2", "10.0.0.9"}});
    EXPECT_EQ(names.macName, "my-box.local");
    EXPECT_EQ(names.dnsNames, (std::vector<std::string>{"my-box.local", "localhost"}));
    EXPECT_EQ(names.addresses,
              (std::vector<std::string>{"127.0.0.1", "::1", "10.0.0.9", "192.168.1.10", "192.168.1.9"}));

    const auto nameless = machineNames(std::nullopt, {});
    EXPECT_EQ(nameless.macName, std::nullopt);
    EXPECT_EQ(nameless.dnsNames, std::vector<std::string>{"localhost"});
    EXPECT_EQ(nameless.addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

}  // namespace
}  // namespace lumvane::certificates
