/*
 * Turns each public call except the setting of handlers into work queued on one GLib context, so
 * the connection, the record of posters and the call count belong to a single thread and need no
 * lock. The queued work builds a D-Bus message, sends it, and hands the reply to the caller's
 * function on that same thread. A readable Notify reply records who sent it, and later signals are
 * matched against that record before a handler runs. Shutdown has a fixed order: cancel the calls
 * in flight, let the last one report, quit the loop, run what is still queued, then close the
 * connection.
 */
#include "platform/notifications/DBusNotificationService.h"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace lumvane::platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// How long a call waits for the service's answer.
constexpr int kCallTimeoutMs = 10'000;

using Reply = core::Result<GDBusMessage*, std::string>;

// Takes ownership of the error: the text is copied out before the error is freed, so the caller
// must not use its pointer afterwards. Null gives "unknown error".
std::string takeMessage(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

struct DBusNotificationService::Loop : std::enable_shared_from_this<Loop> {
    // Only creates the GLib objects. The thread is started separately in start(), because
    // shared_from_this() works only once a shared_ptr owns the object.
    explicit Loop(std::string busAddress)
        : address(std::move(busAddress)),
          context(g_main_context_new()),
          loop(g_main_loop_new(context, FALSE)),
          cancellable(g_cancellable_new()) {}

    // No connection is closed here: the thread has already done that as its last step, and its own
    // reference keeps this object alive until then.
    ~Loop() {
        g_object_unref(cancellable);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void start() {
        // The thread holds a shared reference, so the raw Loop pointers captured by queued work
        // stay valid for as long as that work can run.
        thread = std::thread([self = shared_from_this()] {
            // GDBus delivers replies and signals to the context that is the thread's default when
            // the call or subscription is made. Without this push they would go to the global
            // context, which this thread does not run.
            g_main_context_push_thread_default(self->context);
            g_main_loop_run(self->loop);
            // Work queued before the stop still runs, and fails, so every caller hears back.
            while (g_main_context_iteration(self->context, FALSE)) {
            }
            // Comes after the drain, so nothing can open a connection again once it is closed, and
            // before the pop, while the context it subscribed under is still the default.
            self->disconnect();
            g_main_context_pop_thread_default(self->context);
        });
    }

    // Runs `work` on the loop's thread, after what was queued before it.
    void run(std::function<void()> work) {
        // Attaching a source is allowed from any thread and wakes the loop. Sources of equal
        // priority run in the order they were attached, which gives callers their first-in,
        // first-out order.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Makes the source run once. Its removal triggers the destroy function, which
                // deletes the heap copy of the work.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        // The context holds its own reference after the attach; this drops the creator's.
        g_source_unref(source);
    }

    // Loop thread only. Ends the calls in flight (they report cancellation), then the loop.
    void stop() {
        // Set before the cancellation, so a completion function that makes a new call is refused
        // by call() instead of adding to the pending count.
        stopping = true;
        g_cancellable_cancel(cancellable);
        quitWhenIdle();
    }

    void quitWhenIdle() {
        // Called both from stop() and after each finished call. With two calls in flight, stop()
        // leaves the loop running and the second completion quits it; with none, stop() quits it
        // at once.
        if (stopping && pending == 0)
            g_main_loop_quit(loop);
    }

    // Loop thread only. The connection, made when first needed; an error text when there is none.
    std::optional<std::string> connect() {
        if (connection != nullptr && !g_dbus_connection_is_closed(connection))
            return std::nullopt;
        // Drops a connection that the bus has closed, along with the posters learned through it,
        // before a new one is made.
        disconnect();
        GError* error = nullptr;
        // Both branches yield a string that must be released with g_free, hence the copy of the
        // configured address.
        gchar* busAddress = address.empty()
                                ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &error)
                                : g_strdup(address.c_str());
        if (busAddress == nullptr)
            return takeMessage(error);
        // A private connection: the shared session connection would end the process when the bus
        // goes away.
        connection = g_dbus_connection_new_for_address_sync(
            busAddress,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &error);
        g_free(busAddress);
        // The member stays null on failure, so the next call tries to connect again.
        if (connection == nullptr)
            return takeMessage(error);
        // Any sender: each signal is checked against the peer that posted its notification.
        subscription = g_dbus_connection_signal_subscribe(
            connection, nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant* parameters, gpointer data) {
                // The raw pointer passed as data holds because disconnect() unsubscribes before
                // the thread gives up its reference. A missing sender becomes "", the same value
                // notify() stores, so the two still compare equal.
                static_cast<Loop*>(data)->onSignal(sender != nullptr ? sender : "", member, parameters);
            },
            this, nullptr);
        return std::nullopt;
    }

    void disconnect() {
        if (connection == nullptr)
            return;
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
        // Peer names and ids belong to the lost connection, so a signal that arrives after a
        // reconnect must not match an old entry.
        posters.clear();
    }

    // Loop thread only. Sends a method call; `done` gets the reply (owned by it) or an error.
    void call(const char* destination, const char* method, GVariant* body, std::function<void(Reply)> done) {
        if (stopping) {
            // The body arrives as a floating reference that no message has taken over. Sinking and
            // then releasing it frees it on this early exit, as on the next one.
            g_variant_unref(g_variant_ref_sink(body));
            done(core::Failure(std::string("the notification service stopped")));
            return;
        }
        if (auto problem = connect()) {
            g_variant_unref(g_variant_ref_sink(body));
            done(core::Failure(*problem));
            return;
        }
        GDBusMessage* message = g_dbus_message_new_method_call(destination, kPath, kInterface, method);
        // The message takes over the floating body, so from here on only the message needs
        // releasing.
        g_dbus_message_set_body(message, body);
        struct Call {
            std::shared_ptr<Loop> loop;
            std::function<void(Reply)> done;
        };
        // Raised before the send and lowered in the completion function, so the loop cannot quit
        // while a reply, timeout or cancellation is still due.
        ++pending;
        g_dbus_connection_send_message_with_reply(
            connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes back the heap object passed as data, so it is deleted on each path and its
                // shared reference keeps the Loop alive through the lines below.
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(
                    G_DBUS_CONNECTION(source), result, &error);
                // An error reply from the peer arrives as an ordinary message. It is turned into a
                // GError here, so that callers see one kind of failure.
                if (reply != nullptr && g_dbus_message_to_gerror(reply, &error)) {
                    g_object_unref(reply);
                    reply = nullptr;
                }
                call->done(reply != nullptr ? Reply(reply) : Reply(core::Failure(takeMessage(error))));
                // Lowered only after the completion function has returned, so the loop does not
                // quit in the middle of it.
                --call->loop->pending;
                call->loop->quitWhenIdle();
            },
            new Call{shared_from_this(), std::move(done)});
        g_object_unref(message);
    }

    // Loop thread only.
    void onSignal(const std::string& sender, const std::string& member, GVariant* parameters) {
        // The type is checked along with the name, because reading children with a fixed format
        // requires exactly that shape. A signal with other arguments is ignored.
        const bool isAction =
            member == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
        const bool isClosed =
            member == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"));
        if (!isAction && !isClosed)
            return;
        guint32 id = 0;
        g_variant_get_child(parameters, 0, "u", &id);
        const auto poster = posters.find(id);
        if (poster == posters.end() || poster->second != sender)
            return;
        // Works on a copy, so the lock is not held while a handler runs and a handler may itself
        // call setSignals() without deadlock.
        const Signals handlers = currentSignals();
        if (isAction) {
            const gchar* key = nullptr;
            // The "&s" format borrows the text from the parameters; it must not be freed here and
            // lasts only as long as they do.
            g_variant_get_child(parameters, 1, "&s", &key);
            if (handlers.actionInvoked)
                handlers.actionInvoked(id, key);
            return;
        }
        guint32 reason = 0;
        g_variant_get_child(parameters, 1, "u", &reason);
        // A closed id is forgotten before its handler runs, so a repeated close signal for it is
        // ignored. An invoked action leaves the entry in place, since a close may still follow.
        posters.erase(poster);
        // The number is cast without a range check, so handlers can receive a value outside 1 to
        // 4.
        if (handlers.closed)
            handlers.closed(id, static_cast<NotificationCloseReason>(reason));
    }

    Signals currentSignals() {
        std::scoped_lock lock(signalsMutex);
        return signals;
    }

    const std::string address;
    GMainContext* const context;
    GMainLoop* const loop;
    GCancellable* const cancellable;
    std::thread thread;

    // Loop thread only.
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    // The unique bus name of the peer that posted each live notification.
    std::map<std::uint32_t, std::string> posters;
    int pending = 0;
    bool stopping = false;

    std::mutex signalsMutex;
    Signals signals;  // Guarded by signalsMutex.
};

DBusNotificationService::DBusNotificationService(std::string busAddress)
    : loop_(std::make_shared<Loop>(std::move(busAddress))) {
    loop_->start();
}

DBusNotificationService::~DBusNotificationService() {
    // Queued and not called directly, because stop() may touch its state on the loop's thread
    // only.
    loop_->run([loop = loop_.get()] { loop->stop(); });
    // A thread cannot join itself, so when a handler drops the last owner the thread is detached
    // and frees the Loop when it ends.
    if (std::this_thread::get_id() == loop_->thread.get_id())
        loop_->thread.detach();  // the loop ends after the current handler returns
    else
        loop_->thread.join();
}

void DBusNotificationService::capabilities(CapabilitiesDone done) {
    loop_->run([loop = loop_.get(), done = std::move(done)]() mutable {
        loop->call(kName, "GetCapabilities", g_variant_new("()"), [done = std::move(done)](Reply reply) {
            if (!reply) {
                done(core::Failure(reply.error()));
                return;
            }
            std::vector<std::string> capabilities;
            GVariant* body = g_dbus_message_get_body(*reply);
            // A reply of another shape is not an error: the caller then gets an empty list.
            if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
                GVariantIter* names = nullptr;
                const gchar* name = nullptr;
                g_variant_get(body, "(as)", &names);
                while (g_variant_iter_loop(names, "&s", &name))
                    capabilities.emplace_back(name);
                g_variant_iter_free(names);
            }
            // The names point into the reply's body, so it is released only after they have been
            // copied.
            g_object_unref(*reply);
            done(std::move(capabilities));
        });
    });
}

void DBusNotificationService::notify(DesktopNotification notification, NotifyDone done) {
    loop_->run([loop = loop_.get(), notification = std::move(notification),
                done = std::move(done)]() mutable {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // Keys and labels alternate in one flat array: an action with key "default" and label
        // "Open" becomes "default", "Open".
        for (const auto& action : notification.actions) {
            g_variant_builder_add(&actions, "s", action.key.c_str());
            g_variant_builder_add(&actions, "s", action.label.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "urgency",
                              g_variant_new_byte(static_cast<guchar>(notification.urgency)));
        if (notification.suppressSound)
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        // Building the tuple consumes both builders, so neither is cleared separately. The empty
        // string is the icon, and -1 leaves the display time to the server.
        GVariant* body =
            g_variant_new("(susssasa{sv}i)", notification.appName.c_str(), notification.replacesId, "",
                          notification.summary.c_str(), notification.body.c_str(), &actions, &hints, -1);
        loop->call(kName, "Notify", body, [loop, done = std::move(done)](Reply reply) {
            if (!reply) {
                done(core::Failure(reply.error()));
                return;
            }
            GVariant* answer = g_dbus_message_get_body(*reply);
            guint32 id = 0;
            const bool readable = answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE("(u)"));
            if (readable) {
                g_variant_get(answer, "(u)", &id);
                const gchar* sender = g_dbus_message_get_sender(*reply);
                // Stored before the caller learns the id. A replacement that keeps its id
                // overwrites the entry with the current sender.
                loop->posters[id] = sender != nullptr ? sender : "";
            }
            g_object_unref(*reply);
            if (readable)
                done(id);
            else
                done(core::Failure(std::string("the notification service gave no notification id")));
        });
    });
}

void DBusNotificationService::close(std::uint32_t id) {
    loop_->run([loop = loop_.get(), id] {
        // Sent to the peer that posted it, while it is known; a closed notification is forgotten
        // when the service says so.
        const auto poster = loop->posters.find(id);
        // A copy, not a reference into the map: call() may reconnect, which clears the map while
        // the name is still needed.
        const std::string destination = poster != loop->posters.end() ? poster->second : kName;
        loop->call(destination.c_str(), "CloseNotification", g_variant_new("(u)", id), [](Reply reply) {
            if (reply)
                g_object_unref(*reply);
        });
    });
}

void DBusNotificationService::setSignals(Signals signals) {
    // Takes effect at once without going through the queue; a signal already being handled keeps
    // the copy it took.
    std::scoped_lock lock(loop_->signalsMutex);
    loop_->signals = std::move(signals);
}

}  // namespace lumvane::platform
