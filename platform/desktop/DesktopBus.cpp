/*
 * Talks to desktop services over D-Bus to hold off sleep, learn the host's announced name and
 * follow the colour scheme, and reads the animation setting through GSettings. Each of the three
 * bus services has a Loop with a GLib main loop on its own thread: public methods queue work there
 * or read the last answer under a mutex, so callers of begin, end and current don't wait for the
 * bus. Signals arrive on the same thread as the queued work, which leaves the connections without
 * need of a lock. Each Loop's destructor queues its cleanup and settles before its members go; the
 * base then ends the loop and joins the thread.
 */
#include "platform/desktop/DesktopBus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "base/Log.h"
#include "base/UniqueFd.h"

namespace lumvane::platform {
namespace {

// Bounds each method call, since a service that hangs would hold up the work queued behind it and
// the destructor that waits for it.
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of the error: the text is copied first, then the error is freed, and the
// caller's pointer must not be used again. Null is accepted.
std::string takeMessage(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// A GLib main loop on its own thread: the bus work of one service, in order, never on the
// caller's thread. Blocking bus calls on it are fine; nothing else waits for them.
class BusThread {
  public:
    BusThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this] {
            // GLib delivers a signal to the context that was the thread's default at subscription,
            // so this line is what brings the callbacks to this thread.
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            // Dispatches what is still ready after the quit, without blocking for more.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_pop_thread_default(context_);
        });
    }

    // Ends the loop after the work queued so far, then waits for it.
    virtual ~BusThread() {
        // Quitting goes through the queue to come after earlier work. A direct call could also
        // arrive before g_main_loop_run has started, which would then run on without an end.
        // Derived classes must settle in their own destructors, as their members are gone by now.
        run([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Runs `work` on the loop's thread, after what was queued before it. Not on that thread.
    void run(std::function<void()> work) {
        // From another thread this attaches a source to the context, and sources of equal priority
        // run in the order they were attached. On the loop's own thread the work would run at
        // once, ahead of what is queued.
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Runs the work once; the destroy function below then deletes the heap copy.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Waits until what was queued before has run.
    void settle() {
        // The promise can live on the stack because this call doesn't return before the queued
        // lambda has set it.
        std::promise<void> done;
        run([&done] { done.set_value(); });
        done.get_future().wait();
    }

  private:
    // The order matters: the loop is created from the context, and both must exist before the
    // thread starts.
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

// Loop thread only. The bus, or the reason there is none.
GDBusConnection* bus(GBusType type, std::string& problem) {
    GError* error = nullptr;
    // Returns a new reference to the process's shared connection, which the caller has to unref.
    // `problem` is written only on failure.
    GDBusConnection* connection = g_bus_get_sync(type, nullptr, &error);
    if (connection == nullptr)
        problem = takeMessage(error);
    return connection;
}

}  // namespace

struct SleepInhibitor::Loop : BusThread {
    explicit Loop(std::string name) : application(std::move(name)) {}
    // Lets go before the members go.
    ~Loop() override {
        // Queued work holds a raw pointer to this object, so settle must see it finished while the
        // members still exist. The base destructor would be too late for that.
        run([this] { release(); });
        settle();
    }

    // Loop thread only.
    void hold(const std::string& reason) {
        // Holds are not counted: a second begin is ignored, along with its reason, and one end
        // releases.
        if (isHeld)
            return;
        // Set before the outcome is known, so after a failure another attempt needs an end first.
        isHeld = true;
        std::string systemProblem;
        std::string sessionProblem;
        // The login manager and the screen saver are asked independently, since a system may offer
        // either one without the other.
        if (GDBusConnection* system = bus(G_BUS_TYPE_SYSTEM, systemProblem)) {
            GUnixFDList* fds = nullptr;
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
                system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                "Inhibit",
                g_variant_new("(ssss)", "idle:sleep", application.c_str(), reason.c_str(), "block"),
                G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr,
                &error);
            if (reply != nullptr) {
                // The reply carries an index into the descriptor list, not a descriptor.
                // g_unix_fd_list_get duplicates the entry, so the inhibitor stays open when the
                // list is released below.
                gint32 index = 0;
                g_variant_get(reply, "(h)", &index);
                inhibitor.reset(g_unix_fd_list_get(fds, index, nullptr));
                g_variant_unref(reply);
            } else {
                systemProblem = takeMessage(error);
            }
            if (fds != nullptr)
                g_object_unref(fds);
            g_object_unref(system);
        }
        if (GDBusConnection* session = bus(G_BUS_TYPE_SESSION, sessionProblem)) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "Inhibit",
                g_variant_new("(ss)", application.c_str(), reason.c_str()), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
            if (reply != nullptr) {
                guint32 value = 0;
                g_variant_get(reply, "(u)", &value);
                // An optional keeps "no cookie" apart from any number the service may choose, 0
                // included.
                cookie = value;
                g_variant_unref(reply);
            } else {
                sessionProblem = takeMessage(error);
            }
            g_object_unref(session);
        }
        // One successful request is enough to stay quiet; the log gives both reasons only when
        // neither worked.
        if (!inhibitor.valid() && !cookie)
            core::log("the machine may still sleep: " + systemProblem + "; " + sessionProblem);
    }

    // Loop thread only.
    void release() {
        // Does no harm without a hold: there is then no descriptor to close and no cookie to
        // return.
        isHeld = false;
        inhibitor.reset();
        if (!cookie)
            return;
        std::string problem;
        if (GDBusConnection* session = bus(G_BUS_TYPE_SESSION, problem)) {
            GVariant* reply = g_dbus_connection_call_sync(
                session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", *cookie), nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            if (reply != nullptr)
                g_variant_unref(reply);
            g_object_unref(session);
        }
        // The cookie is forgotten even when the call failed or there was no bus, so a later
        // release doesn't send it again.
        cookie.reset();
    }

    // Constant and set before the first work can be queued, so the loop thread reads it without a
    // lock.
    const std::string application;
    // Loop thread only.
    bool isHeld = false;
    core::UniqueFd inhibitor;  // the login manager lets the machine sleep once it is closed
    std::optional<guint32> cookie;
};

SleepInhibitor::SleepInhibitor(std::string application)
    : loop_(std::make_shared<Loop>(std::move(application))) {}

// Waits for the requests still queued and for the release, so it can take as long as their bus
// calls.
SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::begin(const std::string& reason) {
    // The reason is copied because the caller's string may be gone when the work runs. The loop is
    // captured as a raw pointer: a shared one could make the loop's own thread the last owner,
    // which would then have to join itself.
    loop_->run([loop = loop_.get(), reason] { loop->hold(reason); });
}

void SleepInhibitor::end() {
    loop_->run([loop = loop_.get()] { loop->release(); });
}

void SleepInhibitor::settle() {
    loop_->settle();
}

struct LocalHostName::Loop : BusThread {
    Loop() {
        // Zeroed and filled to at most 255 bytes, so the name is terminated even when gethostname
        // cuts it short.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0)
            fallback = firstLabel(name);
        // Queued last, so fallback is complete before the loop thread starts its work.
        run([this] { start(); });
    }

    ~Loop() override {
        // Unsubscribes on the loop thread, where the callbacks run, so none can be in progress or
        // follow with a dangling `self`.
        run([this] {
            if (system == nullptr)
                return;
            g_dbus_connection_signal_unsubscribe(system, subscription);
            g_object_unref(system);
            system = nullptr;
        });
        settle();
    }

    // Loop thread only.
    void start() {
        std::string problem;
        // Without a system bus nothing is announced and current() keeps giving the fallback.
        system = bus(G_BUS_TYPE_SYSTEM, problem);
        if (system == nullptr)
            return;
        // A new name is announced through a change of the responder's state.
        subscription = g_dbus_connection_signal_subscribe(
            system, "org.freedesktop.Avahi", "org.freedesktop.Avahi.Server", "StateChanged", "/", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer self) { static_cast<Loop*>(self)->read(); },
            this, nullptr);
        // Read after subscribing: a change between the two steps then still arrives as a signal
        // instead of being missed.
        read();
    }

    // Loop thread only.
    void read() {
        GVariant* reply = g_dbus_connection_call_sync(
            system, "org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server", "GetHostName", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        // A failed call keeps the last announced name.
        if (reply == nullptr)
            return;
        const gchar* text = nullptr;
        // "&s" borrows the text from the reply, so the label has to be copied out before the reply
        // is released.
        g_variant_get(reply, "(&s)", &text);
        auto name = firstLabel(text != nullptr ? text : "");
        g_variant_unref(reply);
        // Locked only for the assignment, so current() doesn't wait for a bus call.
        std::scoped_lock lock(mutex);
        announced = std::move(name);
    }

    std::optional<std::string> fallback;  // set before the loop's first work
    mutable std::mutex mutex;
    std::optional<std::string> announced;  // Guarded by mutex.
    // Loop thread only.
    GDBusConnection* system = nullptr;
    guint subscription = 0;
};

LocalHostName::LocalHostName() : loop_(std::make_shared<Loop>()) {}

LocalHostName::~LocalHostName() = default;

// The announced name wins because it can differ from the system's own, for instance after a name
// conflict on the network.
std::optional<std::string> LocalHostName::current() const {
    std::scoped_lock lock(loop_->mutex);
    return loop_->announced ? loop_->announced : loop_->fallback;
}

void LocalHostName::settle() {
    loop_->settle();
}

// "studio.local" gives "studio", a name without a dot is kept whole, and "" or ".local" gives
// none.
std::optional<std::string> LocalHostName::firstLabel(const std::string& hostName) {
    const auto label = hostName.substr(0, hostName.find('.'));
    if (label.empty())
        return std::nullopt;
    return label;
}

namespace {

// The scheme of a portal value: a uint32, possibly wrapped in variants (older portals answer
// Read with a variant inside the variant); none for anything else.
std::optional<ColorScheme> schemeOf(GVariant* value) {
    // Starts with a reference of its own, so each round and the end can release `inner` the same
    // way and the caller's value stays untouched.
    GVariant* inner = g_variant_ref(value);
    // A signal's value arrives here already unwrapped and takes no round, a plain Read answer
    // takes one, and a doubly wrapped one takes two.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<ColorScheme> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        switch (g_variant_get_uint32(inner)) {
            case 1:
                scheme = ColorScheme::dark;
                break;
            case 2:
                scheme = ColorScheme::light;
                break;
            // 0 and numbers not known here count as no preference, whereas a value of another type
            // leaves the scheme unset.
            default:
                scheme = ColorScheme::noPreference;
                break;
        }
    }
    g_variant_unref(inner);
    return scheme;
}

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

}  // namespace

struct DesktopColorScheme::Loop : BusThread {
    Loop(std::function<void()> onChange, std::optional<std::string> address)
        : changed(std::move(onChange)), busAddress(std::move(address)) {
        // The base has already started the thread when the members are initialised, so work may
        // only be queued here, once they are all set.
        run([this] { start(); });
    }

    ~Loop() override {
        run([this] {
            if (connection == nullptr)
                return;
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            g_object_unref(connection);
            connection = nullptr;
        });
        // After this no callback can reach `changed` or the mutex, which are destroyed next.
        settle();
    }

    // Loop thread only.
    void start() {
        if (busAddress) {
            // A connection made by address doesn't log in to a bus by itself: the flags make it
            // authenticate as a client and register with the message bus. It is private to this
            // object, unlike the shared session connection.
            connection = g_dbus_connection_new_for_address_sync(
                busAddress->c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        } else {
            std::string problem;
            connection = bus(G_BUS_TYPE_SESSION, problem);
        }
        if (connection == nullptr)
            return;
        // The filter passes signals whose first argument is the appearance namespace; the handler
        // still has to pick the key. Subscribing before the Read means that a change during the
        // call is dispatched after its answer and wins.
        subscription = g_dbus_connection_signal_subscribe(
            connection, nullptr, kSettings, "SettingChanged", kPortalPath, kAppearance,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) {
                const gchar* key = nullptr;
                GVariant* value = nullptr;
                // The key is borrowed from the parameters, but "v" yields a new reference that has
                // to be released below.
                g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
                if (key != nullptr && std::string_view(key) == "color-scheme")
                    static_cast<Loop*>(self)->publish(schemeOf(value));
                g_variant_unref(value);
            },
            this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(connection, kPortal, kPortalPath, kSettings, "Read",
                                                      g_variant_new("(ss)", kAppearance, "color-scheme"),
                                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                                      kCallTimeoutMs, nullptr, nullptr);
        // Without a portal the scheme stays none, until a signal brings one.
        if (reply == nullptr)
            return;
        GVariant* value = g_variant_get_child_value(reply, 0);
        publish(schemeOf(value));
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    // Loop thread only.
    void publish(std::optional<ColorScheme> scheme) {
        // An unreadable value keeps the last known scheme.
        if (!scheme)
            return;
        {
            std::scoped_lock lock(mutex);
            // A repeated scheme is not reported. The first answer differs from none, so it does
            // call `changed`.
            if (answered == scheme)
                return;
            answered = scheme;
        }
        // Called after the lock is released, so the callback may call current(), which takes the
        // same mutex.
        if (changed)
            changed();
    }

    // Runs on the loop thread, so it must not destroy the DesktopColorScheme: the destructor would
    // then have to join its own thread.
    const std::function<void()> changed;
    const std::optional<std::string> busAddress;
    mutable std::mutex mutex;
    std::optional<ColorScheme> answered;  // Guarded by mutex.
    // Loop thread only.
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
};

DesktopColorScheme::DesktopColorScheme(std::function<void()> changed, std::optional<std::string> busAddress)
    : loop_(std::make_shared<Loop>(std::move(changed), std::move(busAddress))) {}

DesktopColorScheme::~DesktopColorScheme() = default;

std::optional<ColorScheme> DesktopColorScheme::current() const {
    std::scoped_lock lock(loop_->mutex);
    return loop_->answered;
}

void DesktopColorScheme::settle() {
    loop_->settle();
}

// True only when the desktop has the animation setting and it is off; a missing schema or key
// counts as no wish for less motion.
bool desktopReducesMotion() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return false;
    // Looked up first because g_settings_new ends the process when the schema isn't installed.
    // TRUE also searches the parent sources.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (schema == nullptr)
        return false;
    // Reading a key that the schema lacks would end the process too.
    const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
    g_settings_schema_unref(schema);
    if (!hasKey)
        return false;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const bool animates = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
    return !animates;
}

}  // namespace lumvane::platform
