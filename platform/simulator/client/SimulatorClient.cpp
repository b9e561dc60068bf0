// The client library: each exported function asks the runtime service over its socket, or reads a
// framebuffer surface mapped from shared memory.
#include "platform/simulator/SimulatorClient.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/simulator/Orientation.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/SurfaceMemory.h"
#include "platform/simulator/Udid.h"
#include "platform/simulator/capture/ScreenPicture.h"
#include "platform/simulator/client/ServiceCalls.h"

using lumvane::platform::ServiceConnection;
using lumvane::platform::SurfaceMemory;
namespace protocol = lumvane::platform::protocol;

// A mapped framebuffer handed out through the C interface. Whoever receives one owns it and gives
// it back with lvsim_surface_release, which also destroys the mapping. `memory` is not null, as
// openSurface makes no handle when the mapping fails.
struct lvsim_surface {
    std::unique_ptr<SurfaceMemory> memory;
};

// Holds its own copy of the UDID, so it may outlive the lvsim_device it was asked for. The send
// functions compare `capability` before they ask the service.
struct lvsim_hid_part {
    std::string udid;
    int capability;
};

namespace lumvane::platform::client {
namespace {

// The service program of the platform root this library was loaded from.
std::string findServiceProgram() {
    Dl_info info{};
    // The address of this very function tells dladdr which loaded image it belongs to, so the path
    // found is the library's and not that of the program using it.
    if (::dladdr(reinterpret_cast<void*>(&findServiceProgram), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char real[PATH_MAX];
    if (::realpath(info.dli_fname, real) == nullptr)
        return {};
    const std::string root =
        rootOfProgram(real, "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator");
    // An unknown root gives an empty path rather than kServiceProgram alone, which would belong to
    // no platform root.
    return root.empty() ? std::string() : root + std::string(kServiceProgram);
}

}  // namespace

// No lock is held while the service starts: two callers that both start it are harmless, as the
// second service finds the first one's lock and leaves.
std::unique_ptr<ServiceConnection> connectToService() {
    // Looked up once per process, and C++ makes that first run thread-safe. A failed lookup is
    // kept too, as an empty path.
    static const std::string program = findServiceProgram();
    auto connection = ServiceConnection::connect(program);
    // The reason of a failure is dropped here: callers learn just that there is no connection.
    return connection ? std::move(connection).value() : nullptr;
}

ConnectionPool& pool() {
    // Never destroyed: calls may still run on other threads while the process exits.
    static auto* made = new ConnectionPool;
    return *made;
}

}  // namespace lumvane::platform::client

using namespace lumvane::platform::client;

namespace {

std::optional<protocol::DeviceReply> deviceState(const lvsim_device* device) {
    if (device == nullptr)
        return std::nullopt;
    // Asked anew on each call and not cached, so a caller sees the device as the service knows it
    // now, at the price of a round trip.
    return ask<protocol::Device>({device->udid});
}

// Nothing both when the device could not be asked and when it has no screen of that id; callers
// cannot tell the two apart.
std::optional<protocol::ScreenState> screenEntry(const lvsim_device* device, uint32_t screenId) {
    const auto state = deviceState(device);
    if (!state)
        return std::nullopt;
    for (const auto& screen : state->screens) {
        if (screen.id == screenId)
            return screen;
    }
    return std::nullopt;
}

// Framebuffers mapped by earlier screenshots, kept for later ones: mapping a whole screen anew and
// reading it the first time costs more than encoding it. An entry goes as soon as a shot finds that
// its name no longer stands for the segment it mapped (its device shut down or booted again), and
// the oldest goes beyond a few. Thread-safe; readers share a mapping.
class KeptSurfaces {
  public:
    // The mapped framebuffer `name`; nothing when there is none.
    std::shared_ptr<const SurfaceMemory> take(const std::string& name) {
        // Held through the mapping below as well, so two shots of the same new name cannot both
        // map it and keep it twice.
        std::scoped_lock lock(mutex_);
        // Checks all the entries and not just the wanted one. A device booted again may use the
        // same name for a new segment, and the old mapping would then give pictures of the old
        // one. Erasing drops only this cache's share: a shot still reading keeps its mapping
        // alive.
        std::erase_if(kept_, [](const auto& surface) {
            return SurfaceMemory::segmentOf(surface->name()) != surface->segment();
        });
        const auto found = std::find_if(kept_.begin(), kept_.end(),
                                        [&](const auto& surface) { return surface->name() == name; });
        if (found != kept_.end()) {
            // Moves the entry to the end and leaves the others in order: with A, B, C kept, taking
            // A gives B, C, A. The front is therefore the one unused for longest.
            std::rotate(found, found + 1, kept_.end());
            return kept_.back();
        }
        std::shared_ptr<const SurfaceMemory> opened = SurfaceMemory::open(name);
        if (!opened)
            return nullptr;
        kept_.push_back(opened);
        // A fifth entry pushes out the front one. The new entry is at the back, so it is not the
        // one to go.
        if (kept_.size() > kMostKept)
            kept_.erase(kept_.begin());
        return opened;
    }

  private:
    static constexpr std::size_t kMostKept = 4;
    std::mutex mutex_;
    std::vector<std::shared_ptr<const SurfaceMemory>> kept_;  // Guarded by mutex_; the last used last.
};

KeptSurfaces& keptSurfaces() {
    // Never destroyed: shots may still run on other threads while the process exits.
    static auto* kept = new KeptSurfaces;
    return *kept;
}

lvsim_surface* openSurface(const std::string& name) {
    auto memory = SurfaceMemory::open(name);
    if (!memory)
        return nullptr;
    return new lvsim_surface{std::move(memory)};
}

// A screen's callbacks: a thread that reads the service's events for that screen and hands each
// one to the caller's executor.
struct Registration {
    std::unique_ptr<ServiceConnection> connection;
    // Must be joined before the Registration is destroyed: the thread works on a reference to it,
    // and destroying a std::thread that is still joinable ends the process.
    std::thread reader;
    // Set before the connection is shut down, so that a line the reader has already received is
    // dropped instead of delivered.
    std::atomic<bool> ended{false};
};

// One event on its way to the caller's executor. It carries copies of the callbacks and the
// context pointer, so it does not depend on the Registration, which may be gone when it runs.
// `surface` is set for Surfaces alone, and is null even then when the framebuffer could not be
// mapped.
struct Delivery {
    lvsim_screen_callbacks callbacks;
    void* context;
    enum class Kind { Frame, Surfaces, Properties } kind;
    lvsim_surface* surface;
};

void deliver(void* argument) {
    // Takes back the ownership that readEvents released to the executor, so the Delivery is freed
    // on every path.
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(argument));
    switch (delivery->kind) {
        case Delivery::Kind::Frame:
            if (delivery->callbacks.frame)
                delivery->callbacks.frame(delivery->context);
            break;
        case Delivery::Kind::Surfaces:
            if (delivery->callbacks.surfaces_changed) {
                // The callback becomes the owner of the surface and has to release it. Without a
                // callback nobody would, hence the release in the other branch.
                delivery->callbacks.surfaces_changed(delivery->context, delivery->surface);
            } else {
                lvsim_surface_release(delivery->surface);
            }
            break;
        case Delivery::Kind::Properties:
            if (delivery->callbacks.properties_changed)
                delivery->callbacks.properties_changed(delivery->context);
            break;
    }
}

std::mutex registrationsMutex;
// Guarded by registrationsMutex. Key: udid, screen, registration UUID. Never destroyed: reader
// threads of registrations still open at exit must not be joined from a static destructor.
std::map<std::string, std::unique_ptr<Registration>>& registrations() {
    static auto* map = new std::map<std::string, std::unique_ptr<Registration>>;
    return *map;
}

// For UDID "U", screen 1 and registration "R" the key is "U/1/R", so one registration UUID can be
// used on several screens at once.
std::string registrationKey(const lvsim_device* device, uint32_t screenId, const char* uuid) {
    return device->udid + "/" + std::to_string(screenId) + "/" + uuid;
}

void readEvents(Registration& registration, lvsim_executor executor, void* queue,
                lvsim_screen_callbacks callbacks, void* context) {
    std::string line;
    // Any result other than a line ends the loop and the thread. This is what lets a join return
    // after the connection's shutdown().
    while (registration.connection->readLine(line, -1) == ServiceConnection::Wait::Line) {
        protocol::ScreenEvent event;
        // With exceptions turned off, text that is not JSON gives a discarded value; a throw would
        // leave the thread's function and end the process. An event that cannot be read is skipped
        // and reading goes on.
        if (!protocol::fromJson(protocol::Json::parse(line, nullptr, false), event) || registration.ended)
            continue;
        auto delivery =
            std::make_unique<Delivery>(Delivery{callbacks, context, Delivery::Kind::Frame, nullptr});
        switch (event.event) {
            case protocol::ScreenEventKind::Frame:
                break;
            case protocol::ScreenEventKind::Surfaces:
                delivery->kind = Delivery::Kind::Surfaces;
                delivery->surface = openSurface(event.surface.value_or(std::string()));
                break;
            case protocol::ScreenEventKind::Properties:
                delivery->kind = Delivery::Kind::Properties;
                break;
        }
        // From here the executor's side owns the Delivery: it has to run `deliver` exactly once
        // with this argument, or the Delivery and its surface are never freed.
        executor(queue, &deliver, delivery.release());
    }
}

}  // namespace

LVSIM_EXPORT lvsim_device* lvsim_device_find(const char* /*developer_dir*/, const char* udid) {
    // Text that is no UUID is turned away without a round trip to the service.
    if (udid == nullptr || !lumvane::platform::isUuidText(udid))
        return nullptr;
    // One spelling for the handle, whatever case the caller used. registrationKey compares text,
    // so handles found as "ab…" and "AB…" must lead to the same key.
    std::string upper(udid);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The answer serves just to show that the service knows the device; its state is not looked
    // at, so a device that is not booted is found too.
    if (!ask<protocol::Device>({upper}))
        return nullptr;
    return new lvsim_device{upper};
}

LVSIM_EXPORT void lvsim_device_release(lvsim_device* device) {
    delete device;
}

// A short buffer is not a failure: with a capacity of 4, "Booted" is copied as "Boo" and the
// result is still 1. The two path functions below behave alike.
LVSIM_EXPORT int lvsim_device_state(lvsim_device* device, char* state, size_t capacity) {
    const auto reply = deviceState(device);
    return reply && copyText(reply->state, state, capacity) ? 1 : 0;
}

LVSIM_EXPORT int lvsim_device_data_path(lvsim_device* device, char* path, size_t capacity) {
    const auto reply = deviceState(device);
    return reply && copyText(reply->dataPath, path, capacity) ? 1 : 0;
}

LVSIM_EXPORT int lvsim_device_runtime_root(lvsim_device* device, char* path, size_t capacity) {
    const auto reply = deviceState(device);
    return reply && copyText(reply->runtimeRoot, path, capacity) ? 1 : 0;
}

LVSIM_EXPORT int lvsim_device_last_booted_at(lvsim_device* device, double* seconds) {
    const auto reply = deviceState(device);
    if (!reply || !reply->lastBootedAt || seconds == nullptr)
        return 0;
    const std::string& text = *reply->lastBootedAt;
    // Zeroed first, since strptime sets only the fields its format names.
    tm utc{};
    // The text is in UTC, so timegm converts it and not mktime, which would apply the local time
    // zone: "1970-01-02T00:00:00Z" gives 86400.
    if (::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr)
        return 0;
    *seconds = static_cast<double>(::timegm(&utc));
    return 1;
}

// Gives the number of screens the device has, not the number written: with three screens and a
// capacity of 2, two are filled in and the result is 3. A null `screens` just counts. 0 may also
// mean that the device could not be asked.
LVSIM_EXPORT size_t lvsim_device_screens(lvsim_device* device, lvsim_screen_info* screens, size_t capacity) {
    const auto reply = deviceState(device);
    if (!reply)
        return 0;
    const auto& list = reply->screens;
    for (size_t i = 0; i < list.size() && i < capacity && screens != nullptr; ++i)
        screens[i] =
            lvsim_screen_info{list[i].id, list[i].displayClass, list[i].width, list[i].height, list[i].scale};
    return list.size();
}

LVSIM_EXPORT int lvsim_screen_ui_orientation(lvsim_device* device, uint32_t screenId, uint32_t* orientation) {
    const auto screen = screenEntry(device, screenId);
    if (!screen || orientation == nullptr)
        return 0;
    *orientation = screen->uiOrientation;
    return 1;
}

LVSIM_EXPORT int lvsim_device_darwin_state(lvsim_device* device, const char* name, uint64_t* state) {
    if (device == nullptr || name == nullptr || state == nullptr)
        return 0;
    const auto reply = ask<protocol::DarwinState>({device->udid, name});
    if (!reply)
        return 0;
    *state = reply->value;
    return 1;
}

LVSIM_EXPORT int lvsim_device_simulate_memory_warning(lvsim_device* device) {
    return device != nullptr && ask<protocol::MemoryWarning>({device->udid}) ? 1 : 0;
}

// Maps the framebuffer for this caller alone, apart from the mappings keptSurfaces() shares
// between screenshots.
LVSIM_EXPORT lvsim_surface* lvsim_screen_framebuffer(lvsim_device* device, uint32_t screenId) {
    const auto screen = screenEntry(device, screenId);
    return screen ? openSurface(screen->surface) : nullptr;
}

LVSIM_EXPORT int lvsim_screen_write_png(lvsim_device* device, uint32_t screenId, const char* path) {
    if (path == nullptr)
        return 0;
    const auto screen = screenEntry(device, screenId);
    // This share keeps the mapping alive until the file is written, even if another thread's shot
    // drops it from the kept ones meanwhile.
    const auto surface = screen ? keptSurfaces().take(screen->surface) : nullptr;
    if (!surface)
        return 0;
    // An orientation without a known number of turns is written unturned rather than failing the
    // shot.
    const int turns = lumvane::platform::interfaceQuarterTurns(screen->uiOrientation).value_or(0);
    return lumvane::platform::writeNewestPng(*surface, turns, path) ? 1 : 0;
}

LVSIM_EXPORT void lvsim_surface_release(lvsim_surface* surface) {
    delete surface;
}
LVSIM_EXPORT uint32_t lvsim_surface_width(lvsim_surface* s) {
    return s ? static_cast<uint32_t>(s->memory->width()) : 0;
}
LVSIM_EXPORT uint32_t lvsim_surface_height(lvsim_surface* s) {
    return s ? static_cast<uint32_t>(s->memory->height()) : 0;
}
LVSIM_EXPORT uint32_t lvsim_surface_bytes_per_row(lvsim_surface* s) {
    return s ? static_cast<uint32_t>(s->memory->bytesPerRow()) : 0;
}
LVSIM_EXPORT uint32_t lvsim_surface_pixel_format(lvsim_surface* s) {
    return s ? s->memory->pixelFormat() : 0;
}
LVSIM_EXPORT uint32_t lvsim_surface_seed(lvsim_surface* s) {
    return s ? s->memory->seed() : 0;
}

// Takes no lock: it picks the newest picture and notes which one it was. The caller reads the
// pixels and then passes the token to lvsim_surface_unlock to learn whether they held still. The
// pointer is borrowed from the surface.
LVSIM_EXPORT const void* lvsim_surface_lock(lvsim_surface* surface, uint64_t* token) {
    if (surface == nullptr)
        return nullptr;
    const auto picture = surface->memory->newest();
    // The slot goes in the upper half and the sequence in the lower: slot 2 with sequence 5 gives
    // 0x0000000200000005. lvsim_surface_unlock takes it apart the same way.
    if (token != nullptr)
        *token = (uint64_t{picture.slot} << 32) | picture.sequence;
    return picture.pixels;
}

// 1 when the picture named by the token is still intact, so what was read since the lock belongs
// together. On 0 the caller should discard it and lock again.
LVSIM_EXPORT int lvsim_surface_unlock(lvsim_surface* surface, uint64_t token) {
    if (surface == nullptr)
        return 0;
    const SurfaceMemory::Picture picture{nullptr, static_cast<uint32_t>(token >> 32),
                                         static_cast<uint32_t>(token)};
    return surface->memory->intact(picture) ? 1 : 0;
}

LVSIM_EXPORT int lvsim_screen_register_callbacks(lvsim_device* device, uint32_t screenId, const char* uuid,
                                                 lvsim_executor executor, void* queue,
                                                 const lvsim_screen_callbacks* callbacks, void* context) {
    if (device == nullptr || uuid == nullptr || executor == nullptr || callbacks == nullptr)
        return 0;
    // A connection of its own and not one from the pool: after the watch begins it carries a
    // stream of events, and a pooled call would take those for its reply.
    auto connection = connectToService();
    if (!connection)
        return 0;
    // The reply is read here before the reader thread starts, so two threads never read the
    // connection at once.
    if (!protocol::call<protocol::WatchScreen>(*connection, {device->udid, screenId}, kAnswerLimit))
        return 0;
    auto registration = std::make_unique<Registration>();
    registration->connection = std::move(connection);
    // Stays valid when the unique_ptr moves into the map below, as the Registration itself stays
    // where it is on the heap.
    Registration& made = *registration;
    // The callbacks are copied for the thread, so the caller's struct need not outlast this call.
    // `queue` and `context` are passed on as bare pointers and must last as long as deliveries can
    // run.
    made.reader = std::thread(readEvents, std::ref(made), executor, queue, *callbacks, context);
    std::scoped_lock lock(registrationsMutex);
    // A new key creates an empty slot, and `replaced` is then null. Registering the same device,
    // screen and UUID again puts the new registration in place of the old one, which is ended
    // below.
    auto& slot = registrations()[registrationKey(device, screenId, uuid)];
    std::unique_ptr<Registration> replaced = std::move(slot);
    slot = std::move(registration);
    if (replaced) {
        replaced->ended = true;
        replaced->connection->shutdown();
        replaced->reader.join();
    }
    return 1;
}

LVSIM_EXPORT void lvsim_screen_unregister_callbacks(lvsim_device* device, uint32_t screenId,
                                                    const char* uuid) {
    if (device == nullptr || uuid == nullptr)
        return;
    std::unique_ptr<Registration> registration;
    {
        std::scoped_lock lock(registrationsMutex);
        auto found = registrations().find(registrationKey(device, screenId, uuid));
        if (found == registrations().end())
            return;
        // Taken out under the lock but ended after it, so waiting for the reader holds up no other
        // registration. Of two callers with the same key, one finds it and the other returns at
        // once.
        registration = std::move(found->second);
        registrations().erase(found);
    }
    // The order matters: the flag stops further deliveries, the shutdown wakes a reader waiting
    // for a line, and only then can the join finish. Deliveries already given to the executor may
    // still run later. The reader thread must not call this itself, as a thread cannot join
    // itself.
    registration->ended = true;
    registration->connection->shutdown();
    registration->reader.join();
}

LVSIM_EXPORT size_t lvsim_coredevice_all_devices(char (*udids)[37], size_t capacity) {
    const auto reply = ask<protocol::HidDevices>({});
    if (!reply)
        return 0;
    const auto& list = reply->udids;
    // 37 bytes hold the 36 characters of a UUID and the closing NUL. As with the screens, the
    // result is the full count even when fewer fit.
    for (size_t i = 0; i < list.size() && i < capacity && udids != nullptr; ++i)
        std::snprintf(udids[i], 37, "%s", list[i].c_str());
    return list.size();
}

LVSIM_EXPORT lvsim_hid_part* lvsim_hid_get_implementation(const char* udid, int capability) {
    // The range check relies on the digitizer having the lowest capability number and the button
    // the highest.
    if (udid == nullptr || capability < LVSIM_CAPABILITY_DIGITIZER || capability > LVSIM_CAPABILITY_BUTTON) {
        return nullptr;
    }
    const auto reply = ask<protocol::Device>({udid});
    // Checked when the part is made and not again by the send functions, which leave a later
    // shutdown to the service's answer.
    if (!reply || reply->state != "Booted")
        return nullptr;
    return new lvsim_hid_part{reply->udid, capability};
}

LVSIM_EXPORT void lvsim_hid_part_release(lvsim_hid_part* part) {
    delete part;
}

LVSIM_EXPORT int lvsim_digitizer_send(lvsim_hid_part* digitizer, double across, double down, int eventType,
                                      int edge, int target) {
    using lumvane::platform::TouchEdge;
    using lumvane::platform::TouchPhase;
    // The caller's numbers index these tables, so their order is part of the C interface: event
    // type 2 with edge 3 sends End and Bottom.
    static constexpr TouchPhase kPhases[] = {TouchPhase::Start, TouchPhase::Position, TouchPhase::End};
    static constexpr TouchEdge kEdges[] = {TouchEdge::None, TouchEdge::Top, TouchEdge::Left,
                                           TouchEdge::Bottom, TouchEdge::Right};
    // Keeps both indexes inside their tables, and `target` positive before it is made unsigned.
    if (digitizer == nullptr || digitizer->capability != LVSIM_CAPABILITY_DIGITIZER || eventType < 0 ||
        eventType > 2 || edge < 0 || edge > 4 || target < 1 || target > 10) {
        return 0;
    }
    return ask<protocol::Touch>({digitizer->udid, kPhases[eventType], kEdges[edge], across, down,
                                 static_cast<uint32_t>(target)})
               ? 1
               : 0;
}

LVSIM_EXPORT int lvsim_keyboard_send(lvsim_hid_part* keyboard, uint16_t usage, int state) {
    if (keyboard == nullptr || keyboard->capability != LVSIM_CAPABILITY_KEYBOARD)
        return 0;
    return ask<protocol::Key>({keyboard->udid, usage, state != 0}) ? 1 : 0;
}

LVSIM_EXPORT int lvsim_button_send_custom(lvsim_hid_part* button, int64_t usagePage, int64_t usageCode,
                                          int state) {
    // Checked before narrowing to 32 bits, where 4294967296 would otherwise turn into 0 and name
    // another usage.
    if (button == nullptr || button->capability != LVSIM_CAPABILITY_BUTTON || usagePage < 0 ||
        usageCode < 0 || usagePage > UINT32_MAX || usageCode > UINT32_MAX) {
        return 0;
    }
    return ask<protocol::Button>(
               {button->udid, static_cast<uint32_t>(usagePage), static_cast<uint32_t>(usageCode), state != 0})
               ? 1
               : 0;
}

// Waits for the service's answer or until the call gives up. The outcome is dropped, so the caller
// cannot tell which it was.
LVSIM_EXPORT void lvsim_hid_send_barrier(lvsim_hid_part* part) {
    if (part != nullptr)
        (void)ask<protocol::Barrier>({part->udid});
}
