/*
 * Runs the simulator's socket service on the Qt event loop. Socket notifiers drive each
 * connection: received bytes are split into lines, each line is dispatched to a `serve` overload,
 * and the answer is queued and sent as far as the socket takes it. Handlers resolve the requested
 * UDID to a stored device, or to a running one in `booted_`. Signals and log records from running
 * devices go the other way, to connections that turned themselves into watchers. Clients are
 * removed from `clients_` by a deferred step, which lets code keep a Client reference or loop over
 * the map while a send fails.
 */
#include "platform/simulator/runtime/RuntimeService.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/Log.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/runtime/DeviceAccessibility.h"
#include "platform/simulator/runtime/VirtualDevice.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

// A watcher that does not read is not allowed to grow the service without bound: past this many
// unsent bytes its further log records are dropped (frame events are coalesced anyway).
constexpr size_t kWatcherBacklogLimit = 4 * 1024 * 1024;
// Bounds the unfinished line a client may leave in its input buffer; a connection that goes past
// it is closed.
constexpr size_t kRequestLineLimit = 1024 * 1024;

std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    tm utc{};
    ::gmtime_r(&now, &utc);
    // The format gives 20 characters for a four-digit year, so the text and its terminator fit.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

const char* stateText(const SimDevice& device) {
    return device.isBooted ? "Booted" : "Shutdown";
}

// Framebuffers are named "/lvsim-<pid of their service>-<boot>-<udid>-<screen>".
constexpr std::string_view kSurfacePrefix = "lvsim-";

// Removes the framebuffers that services of this user left behind when they died without cleaning
// up (a crash, SIGKILL): their process is gone, so nobody writes them any more. Segments of a
// living service (another runtime folder's) are left alone.
void reclaimSurfacesOfDeadServices() {
    // On Linux, POSIX shared memory objects show up as files in this folder. If it cannot be
    // opened, nothing is reclaimed and the service starts anyway.
    DIR* folder = ::opendir("/dev/shm");
    if (folder == nullptr)
        return;
    // Names are gathered first and unlinked after the folder is closed, so the folder is not
    // changed by this function while it is being read.
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kSurfacePrefix))
            continue;
        // For "lvsim-4711-2-ABCD1234-1" the rest is "4711-2-ABCD1234-1"; strtol reads 4711 and
        // stops at the dash.
        const std::string rest(name.substr(kSurfacePrefix.size()));
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        // Skips names without a number or without a dash right after it, and this service's own
        // segments. Zero and negative numbers must not reach kill(), where they mean process
        // groups rather than one process.
        if (end == rest.c_str() || *end != '-' || pid <= 0 || pid == ::getpid())
            continue;
        struct stat info {};
        // Looks at the entry itself, not at what a symbolic link points to, and passes over
        // anything that is not a regular file of this user.
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
            continue;
        }
        // Signal 0 delivers nothing and just tests whether the process exists. Only ESRCH proves
        // it gone; a failure such as EPERM means that a process with this number is alive, so its
        // segment stays.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            dead.emplace_back(name);
    }
    ::closedir(folder);
    for (const auto& name : dead) {
        // The folder listing has no leading slash, but shm_unlink wants the name with it.
        if (::shm_unlink(("/" + name).c_str()) == 0)
            core::log("simruntimed: reclaimed the framebuffer " + name + " of a service that died");
    }
}

std::string upperCase(std::string text) {
    // toupper is undefined for negative values, so each char passes through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives the event without its line end, which queue() adds. The surface name is given for Surfaces
// events and left out for the others.
std::string eventLine(protocol::ScreenEventKind kind, std::optional<std::string> surface = std::nullopt) {
    return protocol::toJson(protocol::ScreenEvent{kind, std::move(surface)}).dump();
}

}  // namespace

// One accepted connection and its buffers, kept in `clients_` under its descriptor. It starts out
// answering requests and becomes a watcher when a watch operation sets `kind`.
struct RuntimeService::Client {
    enum class Kind { Requests, ScreenWatch, LogWatch };
    // Not closed by destroying the Client: whoever removes the entry has to close the descriptor
    // as well.
    int fd;
    std::unique_ptr<QSocketNotifier> reader;
    // Enabled just while `out` holds unsent bytes; a socket with room is writable all the time and
    // would otherwise keep waking the event loop.
    std::unique_ptr<QSocketNotifier> writer;
    // Received bytes that do not yet make a complete line.
    std::string in;
    // Bytes queued but not yet accepted by the socket; a partly sent line continues from here.
    std::string out;
    Kind kind = Kind::Requests;
    // The stored UDID of the watched device, in the spelling used as key in `booted_`, so events
    // can be matched by plain comparison.
    std::string udid;
    // Matters for a ScreenWatch only.
    std::uint32_t screen = 1;
    // Set when a frame event is queued and cleared once `out` has been sent completely. While it
    // is set, further frame events are skipped.
    bool frameQueued = false;
    // Set once removal is scheduled. The entry is still in `clients_` until then, but it is
    // neither read from nor written to.
    bool closing = false;
};

RuntimeService::RuntimeService(DeviceSet set, QQmlEngine& engine) : set_(std::move(set)), engine_(engine) {}

RuntimeService::~RuntimeService() {
    // Connections end with the service, so their clients see it go rather than wait for answers
    // (a closing one's own close will not run any more either). Their notifiers go first.
    std::vector<int> open;
    // The descriptors are copied out because clearing the map destroys the Clients that hold them.
    for (const auto& [fd, client] : clients_)
        open.push_back(fd);
    clients_.clear();
    for (const int fd : open)
        ::close(fd);
    // Devices go after the clients, so anything they still report while being destroyed finds no
    // watcher to write to.
    booted_.clear();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
}

core::Status<std::string> RuntimeService::start(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison keeps one byte for the terminator, which the copy below includes: with
    // Linux's 108-byte field the longest accepted path has 107 characters.
    if (socketPath.size() >= sizeof address.sun_path)
        return core::Failure("the socket path is too long: " + socketPath);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Must be non-blocking, because accept() keeps taking connections until the call fails; a
    // blocking listener would hang the GUI thread there.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return core::Failure(std::string("cannot make a socket: ") + std::strerror(errno));
    // The caller holds the service lock, so a socket left here belongs to a service that died.
    ::unlink(socketPath.c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        return core::Failure("cannot listen on " + socketPath + ": " + std::strerror(errno));
    }
    socketPath_ = socketPath;
    reclaimSurfacesOfDeadServices();
    acceptor_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(acceptor_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
    // A device that cannot boot is logged and does not keep the remaining ones, or the service,
    // from starting.
    for (const auto& device : set_.devices()) {
        if (!device.isBooted)
            continue;
        // boot() needs the changeable entry in the set, since it records the boot state and time
        // there.
        SimDevice* stored = set_.find(device.udid);
        if (auto booted = boot(*stored); !booted)
            core::log("could not boot " + device.name + ": " + booted.error());
    }
    return core::Done{};
}

void RuntimeService::accept() {
    for (;;) {
        // Linux does not pass the listener's flags on to accepted sockets, so they are asked for
        // again. Any failure, normally that no connection is waiting, ends the loop until the
        // notifier fires again.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The devices, their input and their pasteboards are this user's alone.
        if (!peerIsOwnUser(fd)) {
            core::log("simruntimed: refused a connection from another user");
            ::close(fd);
            // Goes on with the next waiting connection; a refused one must not hold up the others.
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        client->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // There is nothing to send yet; writeTo() turns it on when the socket takes less than was
        // queued.
        client->writer->setEnabled(false);
        // The handlers capture the descriptor rather than the Client and look it up on each event,
        // so they never hold a pointer to a removed client.
        connect(client->reader.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        connect(client->writer.get(), &QSocketNotifier::activated, this, [this, fd] {
            if (auto found = clients_.find(fd); found != clients_.end())
                writeTo(*found->second);
        });
        clients_[fd] = std::move(client);
    }
}

void RuntimeService::readFrom(int fd) {
    auto found = clients_.find(fd);
    // A closing client may still be in the map; its remaining input is ignored.
    if (found == clients_.end() || found->second->closing)
        return;
    Client& client = *found->second;
    char buffer[65536];
    // Reads at most 64 KiB per activation. If more is waiting the notifier fires again, so one
    // busy client does not keep the others from their turn.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero means the peer has closed its end; it is treated like a hard error. Any unfinished line
    // is dropped with the client.
    if (n <= 0) {
        close(fd);
        return;
    }
    client.in.append(buffer, static_cast<size_t>(n));
    size_t end;
    // One read can hold several requests or part of one: "a\nb" handles "a" and leaves "b" for the
    // next read. `closing` is tested each round because sending an answer may fail and close this
    // client; the reference stays valid since removal is deferred.
    while (!client.closing && (end = client.in.find('\n')) != std::string::npos) {
        const std::string line = client.in.substr(0, end);
        // The line is taken out before it is handled, so the buffer already starts with the next
        // request.
        client.in.erase(0, end + 1);
        queue(client, handle(client, line));
    }
    // Only an unfinished line is left at this point, so complete requests do not count towards the
    // limit.
    if (client.in.size() > kRequestLineLimit)
        close(fd);
}

// Appends the line with its terminator and tries to send at once. Because all output goes through
// the same buffer, answers and events leave in the order they were queued.
void RuntimeService::queue(Client& client, const std::string& line) {
    if (client.closing)
        return;
    client.out += line;
    client.out += '\n';
    writeTo(client);
}

void RuntimeService::writeTo(Client& client) {
    while (!client.out.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end
        // the whole service.
        const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // The socket is full. The rest stays in `out`, and the writer notifier enabled below
        // resumes the sending.
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            close(client.fd);
            return;
        }
        client.out.erase(0, static_cast<size_t>(n));
    }
    // The last frame event has left the buffer, so the next frame is worth announcing again.
    if (client.out.empty())
        client.frameQueued = false;
    client.writer->setEnabled(!client.out.empty());
}

void RuntimeService::close(int fd) {
    auto found = clients_.find(fd);
    // A second call must do nothing: it would schedule another ::close for the same number, which
    // could by then belong to a new connection.
    if (found == clients_.end() || found->second->closing)
        return;
    Client& client = *found->second;
    client.closing = true;
    client.reader->setEnabled(false);
    client.writer->setEnabled(false);
    // The notifier that called us is still running: the client goes once the event loop returns.
    QTimer::singleShot(0, this, [this, fd] {
        // The entry goes first, so its notifiers are destroyed while the descriptor is still open,
        // and the number cannot be reused while it is still a key in the map.
        clients_.erase(fd);
        ::close(fd);
    });
}

std::string RuntimeService::handle(Client& client, const std::string& line) {
    // The generic lambda receives an operation tag and its request, and the tag's type selects the
    // `serve` overload. A new operation in the protocol therefore needs an overload here to
    // compile.
    return protocol::serveRequest(line, [this, &client](auto operation, const auto& request) {
        return serve(client, operation, request);
    });
}

core::Result<SimDevice*, std::string> RuntimeService::storedDevice(const std::string& udid) {
    // With several devices booted, this picks the first in the set's order.
    if (udid == "booted") {
        for (const auto& device : set_.devices()) {
            if (device.isBooted)
                return set_.find(device.udid);
        }
        return core::Failure(std::string("No devices are booted."));
    }
    if (SimDevice* found = set_.find(upperCase(udid)))
        return found;
    return core::Failure("Invalid device: " + udid);
}

core::Result<VirtualDevice*, std::string> RuntimeService::runningDevice(const std::string& udid) {
    LUMVANE_TRY_ASSIGN(const auto stored, storedDevice(udid));
    // Looks up by the stored UDID, not the request's text, so "booted" and lower-case spellings
    // work too. The returned pointer stays owned by `booted_` and is good until the device shuts
    // down.
    const auto running = booted_.find(stored->udid);
    if (running == booted_.end())
        return core::Failure("Unable to lookup in current state: " + std::string(stateText(*stored)));
    return running->second.get();
}

auto RuntimeService::serve(Client&, protocol::Quit, const protocol::Empty&) -> Answer<protocol::Quit> {
    // Emitted before the answer is queued, so a directly connected slot must not destroy the
    // service: the calling code still uses it and the client.
    emit quitRequested();
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::List, const protocol::Empty&) -> Answer<protocol::List> {
    // The listing is parsed again so that it sits in the reply as JSON rather than as a quoted
    // string.
    return protocol::ListReply{protocol::Json::parse(set_.listingJson())};
}

auto RuntimeService::serve(Client&, protocol::HidDevices, const protocol::Empty&)
    -> Answer<protocol::HidDevices> {
    protocol::HidDevicesReply reply;
    for (const auto& [udid, device] : booted_)
        reply.udids.push_back(udid);
    return reply;
}

auto RuntimeService::serve(Client&, protocol::Device, const protocol::UdidRequest& request)
    -> Answer<protocol::Device> {
    LUMVANE_TRY_ASSIGN(const auto stored, storedDevice(request.udid));
    return deviceReply(*stored);
}

auto RuntimeService::serve(Client&, protocol::Boot, const protocol::UdidRequest& request)
    -> Answer<protocol::Boot> {
    LUMVANE_TRY_ASSIGN(const auto stored, storedDevice(request.udid));
    LUMVANE_TRY(boot(*stored));
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Shutdown, const protocol::UdidRequest& request)
    -> Answer<protocol::Shutdown> {
    // Devices that are not booted are skipped and single failures ignored, so "all" succeeds even
    // with nothing running.
    if (request.udid == "all") {
        for (const auto& device : set_.devices()) {
            if (device.isBooted)
                (void)shutdown(*set_.find(device.udid));
        }
        return protocol::Empty{};
    }
    LUMVANE_TRY_ASSIGN(const auto stored, storedDevice(request.udid));
    LUMVANE_TRY(shutdown(*stored));
    return protocol::Empty{};
}

auto RuntimeService::serve(Client& client, protocol::WatchScreen, const protocol::WatchScreenRequest& request)
    -> Answer<protocol::WatchScreen> {
    // Takes a stored device, not a running one, so a client can watch before the boot and then
    // gets the Surfaces event when it happens. A connection holds one watch: a later watch request
    // replaces it.
    LUMVANE_TRY_ASSIGN(const auto stored, storedDevice(request.udid));
    client.kind = Client::Kind::ScreenWatch;
    client.udid = stored->udid;
    client.screen = request.screen;
    return protocol::Empty{};
}

auto RuntimeService::serve(Client& client, protocol::WatchLog, const protocol::UdidRequest& request)
    -> Answer<protocol::WatchLog> {
    LUMVANE_TRY_ASSIGN(const auto stored, storedDevice(request.udid));
    client.kind = Client::Kind::LogWatch;
    client.udid = stored->udid;
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Touch, const protocol::TouchRequest& request)
    -> Answer<protocol::Touch> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    std::string error;
    if (!device->touch(request.phase, request.edge, request.across, request.down, request.target, error))
        return core::Failure(error);
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Key, const protocol::KeyRequest& request)
    -> Answer<protocol::Key> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    device->key(request.usage, request.down);
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Button, const protocol::ButtonRequest& request)
    -> Answer<protocol::Button> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    device->button(request.page, request.usage, request.down);
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Barrier, const protocol::UdidRequest& request)
    -> Answer<protocol::Barrier> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // Everything sent before has been applied; its picture is published before the answer.
    for (const auto& screen : device->screens())
        screen->renderIfPending();
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Rotate, const protocol::RotateRequest& request)
    -> Answer<protocol::Rotate> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    device->rotate(request.direction);
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::DarwinState, const protocol::DarwinStateRequest& request)
    -> Answer<protocol::DarwinState> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    if (request.name != "com.apple.backboardd.orientation")
        return core::Failure(std::string("no such state"));
    return protocol::DarwinStateReply{device->backboardOrientation()};
}

auto RuntimeService::serve(Client&, protocol::MemoryWarning, const protocol::UdidRequest& request)
    -> Answer<protocol::MemoryWarning> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    device->simulateMemoryWarning();
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Displays, const protocol::UdidRequest& request)
    -> Answer<protocol::Displays> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    protocol::DisplaysReply reply;
    // A screen counts as lit when its id equals the device's one lit screen.
    for (const auto& screen : device->screens())
        reply.displays.push_back({screen->id(), screen->id() == device->litScreen()});
    return reply;
}

auto RuntimeService::serve(Client&, protocol::LightDisplay, const protocol::LightDisplayRequest& request)
    -> Answer<protocol::LightDisplay> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // Checked first so that the lit screen is not set from here to an id the device does not have.
    if (device->screen(request.screen) == nullptr)
        return core::Failure("the device has no screen " + std::to_string(request.screen));
    device->setLitScreen(request.screen);
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::Pasteboard, const protocol::UdidRequest& request)
    -> Answer<protocol::Pasteboard> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    const PasteboardContents& pasteboard = device->pasteboard();
    return protocol::PasteboardState{pasteboard.text(), pasteboard.types(), pasteboard.changeCount()};
}

auto RuntimeService::serve(Client&, protocol::SetPasteboard, const protocol::SetPasteboardRequest& request)
    -> Answer<protocol::SetPasteboard> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    device->setPasteboardText(QString::fromStdString(request.text));
    return protocol::Empty{};
}

auto RuntimeService::serve(Client&, protocol::AccessibilityTree,
                           const protocol::AccessibilityTreeRequest& request)
    -> Answer<protocol::AccessibilityTree> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    if (request.display != 0)
        return core::Failure(std::string("the device shows apps on display 0 only"));
    return readAccessibilityTree(*device);
}

protocol::DeviceReply RuntimeService::deviceReply(const SimDevice& stored) {
    std::string runtimeName;
    // If no runtime matches the stored identifier, the name stays empty and the reply is still
    // made.
    for (const auto& runtime : DeviceSet::runtimes()) {
        if (runtime.identifier == stored.runtimeIdentifier)
            runtimeName = runtime.name;
    }
    // Worked out on the first call and kept, since it depends on nothing but where the program
    // lies.
    static const std::string platformRoot = rootOfProgram(ownProgramPath(), kServiceProgram);
    protocol::DeviceReply reply{stored.udid,
                                stored.name,
                                stateText(stored),
                                set_.dataPath(stored.udid),
                                runtimeRootFolder(platformRoot, runtimeName),
                                "lvsim-accessibility-" + stored.udid,
                                stored.lastBootedAt,
                                {}};
    // Screens exist only while the device runs; for a device that is shut down the list stays
    // empty.
    if (const auto running = booted_.find(stored.udid); running != booted_.end()) {
        for (const auto& screen : running->second->screens()) {
            const SimScreenShape& shape = screen->shape();
            reply.screens.push_back({screen->id(), 0, static_cast<std::uint32_t>(shape.width),
                                     static_cast<std::uint32_t>(shape.height), shape.scale,
                                     running->second->interfaceOrientation(), screen->surface().name()});
        }
    }
    return reply;
}

// Starts a device and records it. The running device is entered in `booted_` before the set is
// saved and watchers are told, and each failure return comes before that entry, so a failed boot
// leaves the stored state unchanged.
core::Status<std::string> RuntimeService::boot(SimDevice& stored) {
    if (booted_.count(stored.udid) != 0)
        return core::Failure(std::string("Unable to boot device in current state: Booted"));
    const SimDeviceType* type = DeviceSet::deviceType(stored.deviceTypeIdentifier);
    if (type == nullptr)
        return core::Failure("unknown device type " + stored.deviceTypeIdentifier);
    (void)makeFolders(set_.dataPath(stored.udid), 0700);
    // Gives for example "/lvsim-4711-3-ABCD1234". The process id lets a later service recognise
    // leftovers, and the counter, raised on each attempt, keeps a reboot from reusing the names of
    // the previous run.
    const std::string prefix = "/" + std::string(kSurfacePrefix) + std::to_string(::getpid()) + "-" +
                               std::to_string(++bootCount_) + "-" + stored.udid.substr(0, 8);
    std::string error;
    auto device = VirtualDevice::boot(engine_, stored, *type, prefix, error);
    if (!device)
        return core::Failure(error);
    connectDevice(*device);
    // The unique_ptr is empty after the move below, but the device itself stays where it is, so
    // this reference remains good.
    VirtualDevice& made = *device;
    booted_[stored.udid] = std::move(device);
    stored.isBooted = true;
    stored.lastBootedAt = isoNow();
    // A failed save is logged and the device keeps running; what is lost is the record that would
    // boot it again at the next start.
    if (auto saved = set_.save(); !saved)
        core::log(saved.error());
    core::log("booted " + stored.name + " (" + stored.udid + ")");
    // Each boot makes new framebuffers, so clients already watching this device need the new
    // names.
    for (const auto& screen : made.screens()) {
        tellScreenWatchers(stored.udid, screen->id(),
                           eventLine(protocol::ScreenEventKind::Surfaces, screen->surface().name()));
    }
    return core::Done{};
}

core::Status<std::string> RuntimeService::shutdown(SimDevice& stored) {
    const auto running = booted_.find(stored.udid);
    if (running == booted_.end())
        return core::Failure(std::string("Unable to shutdown device in current state: Shutdown"));
    // Destroys the running device and with it its signal connections. Watchers stay registered and
    // hear of it again at the next boot.
    booted_.erase(running);
    stored.isBooted = false;
    if (auto saved = set_.save(); !saved)
        core::log(saved.error());
    core::log("shut down " + stored.name + " (" + stored.udid + ")");
    return core::Done{};
}

void RuntimeService::connectDevice(VirtualDevice& device) {
    // The handlers keep their own copy of the UDID and screen id, so they need nothing from the
    // device when they run.
    const std::string udid = device.udid();
    for (const auto& screen : device.screens()) {
        const std::uint32_t id = screen->id();
        connect(screen.get(), &DeviceScreen::framePublished, this, [this, udid, id] {
            tellScreenWatchers(udid, id, eventLine(protocol::ScreenEventKind::Frame));
        });
    }
    // Capturing the device by reference works because the connection ends when the device, its
    // sender, is destroyed. A turn concerns the whole device, so the watchers of each of its
    // screens are told.
    connect(&device, &VirtualDevice::quarterTurnsChanged, this, [this, &device] {
        for (const auto& screen : device.screens()) {
            tellScreenWatchers(device.udid(), screen->id(), eventLine(protocol::ScreenEventKind::Properties));
        }
    });
    // The sink holds `this`; the service owns the device in `booted_` and so outlives it.
    device.setLogSink([this, udid](const std::string& record) { tellLogWatchers(udid, record); });
}

void RuntimeService::tellScreenWatchers(const std::string& udid, std::uint32_t screen,
                                        const std::string& event) {
    const bool isFrame = event == eventLine(protocol::ScreenEventKind::Frame);
    // queue() may close a client during this loop, but close() defers the removal, so the map is
    // not changed while it is walked.
    for (auto& [fd, client] : clients_) {
        if (client->kind != Client::Kind::ScreenWatch || client->udid != udid || client->screen != screen)
            continue;
        // A watcher that has not yet taken the last frame event learns nothing new from another.
        if (isFrame && client->frameQueued)
            continue;
        // Has to be set before queue(): if the event is sent at once, writeTo() clears the flag
        // again. Set afterwards, it would stay on with nothing pending and hold back the following
        // frames.
        if (isFrame)
            client->frameQueued = true;
        queue(*client, event);
    }
}

void RuntimeService::tellLogWatchers(const std::string& udid, const std::string& record) {
    for (auto& [fd, client] : clients_) {
        if (client->kind != Client::Kind::LogWatch || client->udid != udid)
            continue;
        // Tested before the record is added, so the backlog can pass the limit by one record. A
        // skipped record is lost to this watcher, which gets later ones once its buffer has
        // drained enough.
        if (client->out.size() > kWatcherBacklogLimit)
            continue;
        queue(*client, record);
    }
}

}  // namespace lumvane::platform
