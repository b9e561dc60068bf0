#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/desktop/DesktopBus.h"
#include "support/FakeNotificationServer.h"
#include "support/Service.h"

namespace lumvane::platform {
namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// The desktop portal's settings as a desktop serves them, answering "color-scheme" with a number
// the test sets, wrapped twice as older portals do. Serves from the test's thread: the tests pump
// its context while they wait.
class FakePortal {
  public:
    explicit FakePortal(const std::string& address) {
        // GDBus delivers calls to the context that is the thread's default at registration, so the
        // push comes first; otherwise the calls would land in a context that pumpUntil does not
        // run.
        g_main_context_push_thread_default(context_);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer self) {
                const auto scheme = static_cast<FakePortal*>(self)->scheme;
                // The reply is a variant holding a variant holding the number, while the signal in
                // change() wraps it once, so a reader has to cope with both depths.
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
            },
            nullptr,
            nullptr,
            {}};
        // Registered before the name is requested, so a client that sees the name also finds the
        // object.
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        g_bus_own_name_on_connection(connection_, "org.freedesktop.portal.Desktop",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        // Owning a name completes asynchronously; this gives the bus time to answer before a test
        // looks for the portal.
        pumpFor(std::chrono::milliseconds(100));
    }

    ~FakePortal() {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // The stored number changes whatever the key is, so after change(1, "accent-color") a Read
    // would answer 1 until the next change.
    void change(guint32 newScheme, const char* key = "color-scheme") {
        scheme = newScheme;
        g_dbus_connection_emit_signal(
            connection_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
            "SettingChanged",
            g_variant_new("(ssv)", "org.freedesktop.appearance", key, g_variant_new_uint32(newScheme)),
            nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

    // Serves calls until `done` holds or 5 s pass.
    template <typename Done>
    bool pumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Drains what is ready without blocking, because `done` may turn true on another
            // thread that does not wake this context.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more, so a condition met during the last pass still counts.
        return done();
    }

    // Shares the loop of pumpUntil, so a span above its 5 s limit would end early.
    void pumpFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        pumpUntil([until] { return std::chrono::steady_clock::now() >= until; });
    }

    guint32 scheme = 1;

  private:
    GMainContext* context_ = g_main_context_new();
    GDBusConnection* connection_ = nullptr;
};

TEST(DesktopColorScheme, FollowsThePortalAndItsChanges) {
    testing::PrivateBus bus;
    LUMVANE_REQUIRE_SERVICE(bus.isRunning(), "dbus-daemon");
    FakePortal portal(bus.address());
    std::atomic<int> changes = 0;
    DesktopColorScheme scheme([&] { ++changes; }, bus.address());
    ASSERT_TRUE(portal.pumpUntil([&] { return scheme.current().has_value(); }));
    EXPECT_EQ(scheme.current(), ColorScheme::dark);
    // The first answer counts as a change too.
    EXPECT_EQ(changes, 1);

    portal.change(2);
    ASSERT_TRUE(portal.pumpUntil([&] { return changes == 2; }));
    EXPECT_EQ(scheme.current(), ColorScheme::light);

    // Another key of the namespace, and the same scheme again, change nothing.
    portal.change(1, "accent-color");
    portal.change(2);
    portal.change(0);
    // Of the three signals just 0 counts, taking the counter from 2 to 3. Had an earlier one
    // counted, 3 would be reached before the last signal.
    ASSERT_TRUE(portal.pumpUntil([&] { return changes == 3; }));
    EXPECT_EQ(scheme.current(), ColorScheme::noPreference);
}

TEST(DesktopColorScheme, WithoutAPortalThereIsNoAnswer) {
    testing::PrivateBus bus;
    LUMVANE_REQUIRE_SERVICE(bus.isRunning(), "dbus-daemon");
    DesktopColorScheme scheme({}, bus.address());
    // Without this wait, a missing answer would prove nothing: right after construction there may
    // be none yet even with a portal.
    scheme.settle();
    EXPECT_EQ(scheme.current(), std::nullopt);
}

}  // namespace
}  // namespace lumvane::platform
