#include "platform/simulator/runtime/RuntimeService.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "platform/simulator/runtime/VirtualDevice.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// A watcher that does not read is not allowed to grow the service without bound: past this many
// unsent bytes its further log records are dropped (frame events are coalesced anyway).
constexpr size_t kWatcherBacklogLimit = 4 * 1024 * 1024;
constexpr size_t kRequestLineLimit = 1024 * 1024;

std::string failure(const std::string& error) {
    return Json{{"ok", false}, {"error", error}}.dump();
}
std::string success(Json reply = Json::object()) {
    Json ok = {{"ok", true}};
    ok.update(reply);
    return ok.dump();
}

std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

const char* stateText(const SimDevice& device) {
    return device.isBooted ? "Booted" : "Shutdown";
}

std::optional<VirtualDevice::Phase> phaseNamed(const std::string& name) {
    if (name == "start")
        return VirtualDevice::Phase::Start;
    if (name == "position")
        return VirtualDevice::Phase::Position;
    if (name == "end")
        return VirtualDevice::Phase::End;
    return std::nullopt;
}

std::optional<VirtualDevice::Edge> edgeNamed(const std::string& name) {
    static const std::pair<const char*, VirtualDevice::Edge> kEdges[] = {
        {"none", VirtualDevice::Edge::None},   {"top", VirtualDevice::Edge::Top},
        {"left", VirtualDevice::Edge::Left},   {"bottom", VirtualDevice::Edge::Bottom},
        {"right", VirtualDevice::Edge::Right},
    };
    for (const auto& [text, edge] : kEdges) {
        if (name == text)
            return edge;
    }
    return std::nullopt;
}

}  // namespace

struct RuntimeService::Client {
    enum class Kind { Requests, ScreenWatch, LogWatch };
    int fd;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    std::string in;
    std::string out;
    Kind kind = Kind::Requests;
    std::string udid;
    std::uint32_t screen = 1;
    bool frameQueued = false;
    bool closing = false;
};

RuntimeService::RuntimeService(DeviceSet set, QQmlEngine& engine) : set_(std::move(set)), engine_(engine) {}

RuntimeService::~RuntimeService() {
    clients_.clear();
    booted_.clear();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
}

core::Status<std::string> RuntimeService::start(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return core::Failure("the socket path is too long: " + socketPath);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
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
    acceptor_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(acceptor_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
    for (const auto& device : set_.devices()) {
        if (!device.isBooted)
            continue;
        SimDevice* stored = set_.find(device.udid);
        if (auto booted = boot(*stored); !booted)
            core::log("could not boot " + device.name + ": " + booted.error());
    }
    return core::Done{};
}

void RuntimeService::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        client->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        client->writer->setEnabled(false);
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
    if (found == clients_.end() || found->second->closing)
        return;
    Client& client = *found->second;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        close(fd);
        return;
    }
    client.in.append(buffer, static_cast<size_t>(n));
    size_t end;
    while (!client.closing && (end = client.in.find('\n')) != std::string::npos) {
        const std::string line = client.in.substr(0, end);
        client.in.erase(0, end + 1);
        queue(client, handle(client, line));
    }
    if (client.in.size() > kRequestLineLimit)
        close(fd);
}

void RuntimeService::queue(Client& client, const std::string& line) {
    if (client.closing)
        return;
    client.out += line;
    client.out += '\n';
    writeTo(client);
}

void RuntimeService::writeTo(Client& client) {
    while (!client.out.empty()) {
        const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            close(client.fd);
            return;
        }
        client.out.erase(0, static_cast<size_t>(n));
    }
    if (client.out.empty())
        client.frameQueued = false;
    client.writer->setEnabled(!client.out.empty());
}

void RuntimeService::close(int fd) {
    auto found = clients_.find(fd);
    if (found == clients_.end() || found->second->closing)
        return;
    Client& client = *found->second;
    client.closing = true;
    client.reader->setEnabled(false);
    client.writer->setEnabled(false);
    // The notifier that called us is still running: the client goes once the event loop returns.
    QTimer::singleShot(0, this, [this, fd] {
        clients_.erase(fd);
        ::close(fd);
    });
}

std::string RuntimeService::handle(Client& client, const std::string& line) {
    const Json request = Json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) {
        return failure("not a request");
    }
    const std::string op = request["op"];
    if (op == "quit") {
        emit quitRequested();
        return success();
    }
    if (op == "list")
        return success({{"listing", Json::parse(set_.listingJson())}});
    if (op == "hidDevices") {
        Json udids = Json::array();
        for (const auto& [udid, device] : booted_)
            udids.push_back(udid);
        return success({{"udids", udids}});
    }
    const std::string udid = request.value("udid", std::string());
    if (op == "shutdown" && udid == "all") {
        for (const auto& device : set_.devices()) {
            if (device.isBooted)
                (void)shutdown(*set_.find(device.udid));
        }
        return success();
    }
    SimDevice* stored = set_.find(udid);
    if (stored == nullptr)
        return failure("Invalid device: " + udid);
    if (op == "device")
        return deviceReply(*stored);
    if (op == "boot") {
        auto booted = boot(*stored);
        return booted ? success() : failure(booted.error());
    }
    if (op == "shutdown") {
        auto done = shutdown(*stored);
        return done ? success() : failure(done.error());
    }
    if (op == "watchScreen") {
        client.kind = Client::Kind::ScreenWatch;
        client.udid = udid;
        client.screen = request.value("screen", 1u);
        return success();
    }
    if (op == "watchLog") {
        client.kind = Client::Kind::LogWatch;
        client.udid = udid;
        return success();
    }
    const auto running = booted_.find(udid);
    if (running == booted_.end()) {
        return failure("Unable to lookup in current state: " + std::string(stateText(*stored)));
    }
    VirtualDevice& device = *running->second;
    try {
        if (op == "touch") {
            const auto phase = phaseNamed(request.at("phase").get<std::string>());
            const auto edge = edgeNamed(request.value("edge", std::string("none")));
            if (!phase || !edge)
                return failure("unknown touch phase or edge");
            std::string error;
            const bool done =
                device.touch(*phase, *edge, request.at("across").get<double>(),
                             request.at("down").get<double>(), request.value("target", 1u), error);
            return done ? success() : failure(error);
        }
        if (op == "key") {
            device.key(request.at("usage").get<std::uint16_t>(), request.at("down").get<bool>());
            return success();
        }
        if (op == "button") {
            device.button(request.at("page").get<std::uint32_t>(), request.at("usage").get<std::uint32_t>(),
                          request.at("down").get<bool>());
            return success();
        }
        if (op == "barrier") {
            // Everything sent before has been applied; its picture is published before the answer.
            for (const auto& screen : device.screens())
                screen->renderIfPending();
            return success();
        }
        if (op == "rotate") {
            const std::string direction = request.at("direction").get<std::string>();
            if (direction != "left" && direction != "right")
                return failure("rotate left or right");
            device.rotate(direction == "left");
            return success();
        }
        if (op == "darwinState") {
            if (request.at("name").get<std::string>() != "com.apple.backboardd.orientation") {
                return failure("no such state");
            }
            return success({{"value", device.backboardOrientation()}});
        }
        if (op == "memoryWarning") {
            device.simulateMemoryWarning();
            return success();
        }
        if (op == "displays") {
            Json displays = Json::array();
            for (const auto& screen : device.screens()) {
                displays.push_back({{"displayId", screen->id()}, {"active", screen->id() == 1}});
            }
            return success({{"displays", displays}});
        }
        if (op == "pasteboard")
            return success({{"text", device.pasteboardText().toStdString()}});
        if (op == "setPasteboard") {
            device.setPasteboardText(QString::fromStdString(request.at("text").get<std::string>()));
            return success();
        }
    } catch (const Json::exception&) {
        return failure("malformed request: " + op);
    }
    return failure("unknown request: " + op);
}

std::string RuntimeService::deviceReply(const SimDevice& stored) {
    Json reply = {{"udid", stored.udid},
                  {"name", stored.name},
                  {"state", stateText(stored)},
                  {"dataPath", set_.dataPath(stored.udid)}};
    if (stored.lastBootedAt)
        reply["lastBootedAt"] = *stored.lastBootedAt;
    Json screens = Json::array();
    if (const auto running = booted_.find(stored.udid); running != booted_.end()) {
        for (const auto& screen : running->second->screens()) {
            screens.push_back({{"id", screen->id()},
                               {"displayClass", 0},
                               {"width", screen->spec().width},
                               {"height", screen->spec().height},
                               {"scale", screen->spec().scale},
                               {"uiOrientation", running->second->interfaceOrientation()},
                               {"surface", screen->surface().name()}});
        }
    }
    reply["screens"] = screens;
    return success(reply);
}

core::Status<std::string> RuntimeService::boot(SimDevice& stored) {
    if (booted_.count(stored.udid) != 0)
        return core::Failure(std::string("Unable to boot device in current state: Booted"));
    const SimDeviceType* type = DeviceSet::deviceType(stored.deviceTypeIdentifier);
    if (type == nullptr)
        return core::Failure("unknown device type " + stored.deviceTypeIdentifier);
    (void)makeFolders(set_.dataPath(stored.udid), 0700);
    const std::string prefix = "/lvsim-" + std::to_string(::getpid()) + "-" + std::to_string(++bootCount_) +
                               "-" + stored.udid.substr(0, 8);
    std::string error;
    auto device = VirtualDevice::boot(engine_, stored, *type, prefix, error);
    if (!device)
        return core::Failure(error);
    connectDevice(*device);
    VirtualDevice& made = *device;
    booted_[stored.udid] = std::move(device);
    stored.isBooted = true;
    stored.lastBootedAt = isoNow();
    if (auto saved = set_.save(); !saved)
        core::log(saved.error());
    core::log("booted " + stored.name + " (" + stored.udid + ")");
    for (const auto& screen : made.screens()) {
        tellScreenWatchers(stored.udid, screen->id(),
                           Json{{"event", "surfaces"}, {"surface", screen->surface().name()}}.dump());
    }
    return core::Done{};
}

core::Status<std::string> RuntimeService::shutdown(SimDevice& stored) {
    const auto running = booted_.find(stored.udid);
    if (running == booted_.end())
        return core::Failure(std::string("Unable to shutdown device in current state: Shutdown"));
    booted_.erase(running);
    stored.isBooted = false;
    if (auto saved = set_.save(); !saved)
        core::log(saved.error());
    core::log("shut down " + stored.name + " (" + stored.udid + ")");
    return core::Done{};
}

void RuntimeService::connectDevice(VirtualDevice& device) {
    const std::string udid = device.udid();
    for (const auto& screen : device.screens()) {
        const std::uint32_t id = screen->id();
        connect(screen.get(), &DeviceScreen::framePublished, this,
                [this, udid, id] { tellScreenWatchers(udid, id, R"({"event":"frame"})"); });
    }
    connect(&device, &VirtualDevice::quarterTurnsChanged, this, [this, &device] {
        for (const auto& screen : device.screens()) {
            tellScreenWatchers(device.udid(), screen->id(), R"({"event":"properties"})");
        }
    });
    device.setLogSink([this, udid](const std::string& record) { tellLogWatchers(udid, record); });
}

void RuntimeService::tellScreenWatchers(const std::string& udid, std::uint32_t screen,
                                        const std::string& event) {
    const bool isFrame = event.find("\"frame\"") != std::string::npos;
    for (auto& [fd, client] : clients_) {
        if (client->kind != Client::Kind::ScreenWatch || client->udid != udid || client->screen != screen)
            continue;
        // A watcher that has not yet taken the last frame event learns nothing new from another.
        if (isFrame && client->frameQueued)
            continue;
        if (isFrame)
            client->frameQueued = true;
        queue(*client, event);
    }
}

void RuntimeService::tellLogWatchers(const std::string& udid, const std::string& record) {
    for (auto& [fd, client] : clients_) {
        if (client->kind != Client::Kind::LogWatch || client->udid != udid)
            continue;
        if (client->out.size() > kWatcherBacklogLimit)
            continue;
        queue(*client, record);
    }
}

}  // namespace lumvane::platform
