/*
 * Plays the desktop's notification service on a private D-Bus daemon, so a test can see what a
 * client posts and answer as a user would. PrivateBus starts the daemon and holds its address;
 * FakeNotificationServer connects to an address on a thread of its own, exports the object, takes
 * the service's name and runs a main loop there. That thread records incoming calls in Loop under
 * its mutex and signals the condition variable, on which the test's thread waits. Signals to the
 * client go out over the server's connection, straight from the calling thread.
 */
#include "support/FakeNotificationServer.h"

#include <gio/gio.h>

#include <thread>

namespace lumvane::testing {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Upper limit for the waits on posts and close calls, so a call that never comes ends in a failed
// comparison rather than a hung test.
constexpr auto kWait = std::chrono::seconds(5);

// GDBus checks the argument types of incoming calls against this description before handing them
// on, so the handlers unpack without checking. The types of Notify must stay in step with the
// format string in record().
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Opens a new connection on each call, with a unique bus name of its own, which
// invokeFromAnotherPeer() relies on. The message-bus flag makes GDBus send the Hello that a bus
// daemon expects first. Null when the connection fails.
GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

}  // namespace

PrivateBus::PrivateBus() {
    // Looked up first because g_test_dbus_up() aborts the process when it cannot start the daemon.
    // Without one, the bus is never created and the destructor has nothing to stop.
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (daemon == nullptr)
        return;
    g_free(daemon);
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    bus_ = bus;
    if (const gchar* address = g_test_dbus_get_bus_address(bus))
        address_ = address;
}

PrivateBus::~PrivateBus() {
    if (bus_ == nullptr)
        return;
    g_test_dbus_down(static_cast<GTestDBus*>(bus_));
    g_object_unref(bus_);
}

// State shared by the test's thread and the server's. The connection is written before isReady is
// set under the mutex, so once the constructor has seen isReady the test's thread can use it
// without the lock.
struct FakeNotificationServer::Loop {
    std::string address;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex.
    bool isRunning = false;
    bool isReady = false;
    std::vector<Posted> posted;
    std::vector<std::uint32_t> closeCalls;
    std::uint32_t lastId = 0;
    std::vector<std::string> capabilities{"actions", "body"};

    ~Loop() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Broadcasts, as no destination is given, and takes over the floating `parameters`. The flush
    // writes the signal out before returning, so the caller does not depend on the main loop for
    // it.
    void emit(GDBusConnection* from, const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(from, nullptr, kPath, kInterface, signal, parameters, nullptr);
        g_dbus_connection_flush_sync(from, nullptr, nullptr);
    }

    void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        if (method == "GetCapabilities") {
            std::vector<std::string> names;
            {
                // Copied so that the lock is not held while replying. The copy must also outlive
                // `list`, which only points into its strings.
                std::scoped_lock lock(mutex);
                names = capabilities;
            }
            std::vector<const gchar*> list;
            for (const auto& name : names)
                list.push_back(name.c_str());
            // The "^as" format reads the array up to a null pointer.
            list.push_back(nullptr);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", list.data()));
        } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "fake", "lumvane", "1", "1.2"));
        } else if (method == "Notify") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", record(parameters)));
        } else if (method == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::scoped_lock lock(mutex);
                closeCalls.push_back(id);
            }
            changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // Reason 3 in the notification specification means closed by a CloseNotification call;
            // dismiss() sends 2, dismissed by the user.
            emit(connection, "NotificationClosed", g_variant_new("(uu)", id, 3));
        }
    }

    std::uint32_t record(GVariant* parameters) {
        Posted entry;
        const gchar *appName, *icon, *summary, *body;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The "&s" strings are borrowed from `parameters` and copied into the entry below. The
        // actions iterator and the hints are owned here and must be released.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, &entry.replacesId, &icon, &summary, &body,
                      &actions, &hints, &timeout);
        entry.appName = appName;
        entry.summary = summary;
        entry.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_loop(actions, "&s", &action))
            entry.actions.emplace_back(action);
        g_variant_iter_free(actions);
        guchar urgency = 0;
        // A missing or differently typed hint leaves the entry's own initial value.
        if (g_variant_lookup(hints, "urgency", "y", &urgency))
            entry.urgency = urgency;
        gboolean quiet = FALSE;
        entry.suppressSound = g_variant_lookup(hints, "suppress-sound", "b", &quiet) && quiet;
        g_variant_unref(hints);
        {
            std::scoped_lock lock(mutex);
            // A first post gets id 1; a post replacing 1 keeps 1 and leaves the counter alone, so
            // the next new one gets 2. Replacements are appended too, so `posted` is a history of
            // calls, not of what is on screen.
            entry.id = entry.replacesId != 0 ? entry.replacesId : ++lastId;
            posted.push_back(entry);
        }
        changed.notify_all();
        return entry.id;
    }

    // Server thread: connects, exports the object and takes the name.
    bool serve(const std::string& address) {
        connection = connectTo(address);
        if (connection == nullptr)
            return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer data) { static_cast<Loop*>(data)->handle(method, parameters, invocation); },
            nullptr,
            nullptr,
            {}};
        // Exported before the name is requested, so a client that sees the name finds the object
        // already there.
        g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_node_info_unref(node);
        // Flag 4 asks not to be queued for the name, and result 1 means this connection became its
        // owner. If another owner holds it, the server reports failure instead of waiting for its
        // turn.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        guint32 result = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        return result == 1;
    }
};

FakeNotificationServer::FakeNotificationServer(const std::string& busAddress)
    : loop_(std::make_shared<Loop>()) {
    loop_->address = busAddress;
    loop_->thread = std::thread([loop = loop_, busAddress] {
        // GDBus delivers method calls to the context that is the thread's default at registration,
        // so this has to come before serve().
        g_main_context_push_thread_default(loop->context);
        const bool serving = loop->serve(busAddress);
        {
            std::scoped_lock lock(loop->mutex);
            // isReady is set after a failure as well, or the constructor would wait forever;
            // isRunning tells the two outcomes apart.
            loop->isRunning = serving;
            loop->isReady = true;
        }
        loop->changed.notify_all();
        if (serving)
            g_main_loop_run(loop->loop);
        if (loop->connection != nullptr) {
            g_dbus_connection_close_sync(loop->connection, nullptr, nullptr);
            g_object_unref(loop->connection);
        }
        g_main_context_pop_thread_default(loop->context);
    });
    std::unique_lock lock(loop_->mutex);
    loop_->changed.wait(lock, [&] { return loop_->isReady; });
}

FakeNotificationServer::~FakeNotificationServer() {
    g_main_loop_quit(loop_->loop);
    // The thread closes its connection on the way out. Destroying a std::thread that is still
    // joinable would terminate the process.
    loop_->thread.join();
}

bool FakeNotificationServer::isRunning() const {
    std::scoped_lock lock(loop_->mutex);
    return loop_->isRunning;
}

void FakeNotificationServer::setCapabilities(std::vector<std::string> capabilities) {
    std::scoped_lock lock(loop_->mutex);
    loop_->capabilities = std::move(capabilities);
}

std::vector<FakeNotificationServer::Posted> FakeNotificationServer::waitForPosts(size_t count) {
    std::unique_lock lock(loop_->mutex);
    // Returns all posts so far: possibly more than `count`, or fewer when the time runs out, so
    // callers should check the size.
    loop_->changed.wait_for(lock, kWait, [&] { return loop_->posted.size() >= count; });
    return loop_->posted;
}

std::vector<std::uint32_t> FakeNotificationServer::waitForCloseCalls(size_t count) {
    std::unique_lock lock(loop_->mutex);
    loop_->changed.wait_for(lock, kWait, [&] { return loop_->closeCalls.size() >= count; });
    return loop_->closeCalls;
}

// Sends the action first and the closing after it, so the client still knows the notification when
// the action arrives.
void FakeNotificationServer::invoke(std::uint32_t id, const std::string& action) {
    loop_->emit(loop_->connection, "ActionInvoked", g_variant_new("(us)", id, action.c_str()));
    dismiss(id);
}

void FakeNotificationServer::dismiss(std::uint32_t id) {
    loop_->emit(loop_->connection, "NotificationClosed", g_variant_new("(uu)", id, 2));
}

// The sender is a connection that does not own the notification name, so a test can check how the
// client treats a signal from someone other than the server. No closing signal follows.
void FakeNotificationServer::invokeFromAnotherPeer(std::uint32_t id, const std::string& action) {
    GDBusConnection* other = connectTo(loop_->address);
    if (other == nullptr)
        return;
    loop_->emit(other, "ActionInvoked", g_variant_new("(us)", id, action.c_str()));
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
}

}  // namespace lumvane::testing
