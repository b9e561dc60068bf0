/*
 * Checks how a host name is cut to its first label, and what the desktop helpers do when neither
 * D-Bus bus can be reached: the system's host name is used, and a request to keep the machine
 * awake ends in a single log line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/desktop/DesktopBus.h"
#include "support/CapturedLog.h"

namespace lumvane::platform {
namespace {

TEST(LocalHostName, FirstLabelOfAHostName) {
    EXPECT_EQ(LocalHostName::firstLabel("ana-mac.example.com"), "ana-mac");
    EXPECT_EQ(LocalHostName::firstLabel("ana-mac"), "ana-mac");
    EXPECT_EQ(LocalHostName::firstLabel(""), std::nullopt);
    // An empty first label counts as no name, not as an empty one.
    EXPECT_EQ(LocalHostName::firstLabel(".local"), std::nullopt);
}

TEST(DesktopBusWithoutBuses, TheSystemHostNameStandsInAndKeepingAwakeLogsOnce) {
    // Both buses point nowhere; no bus of this process was connected before, so none is cached.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket", 1);
    LocalHostName name;
    name.settle();
    // Zeroed and passed one byte short, so the name stays terminated even if the call cuts it.
    char system[256] = {};
    ASSERT_EQ(::gethostname(system, sizeof system - 1), 0);
    EXPECT_EQ(name.current(), LocalHostName::firstLabel(system));

    // Created after the name has settled, so the count below concerns the inhibitor alone.
    lumvane::testing::CapturedLog log;
    SleepInhibitor inhibitor("Lumvane");
    inhibitor.begin("Someone is using a simulator.");
    inhibitor.begin("Someone is using a simulator.");  // held already: nothing more
    inhibitor.end();
    inhibitor.settle();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("the machine may still sleep: ")) << lines[0];
}

}  // namespace
}  // namespace lumvane::platform
