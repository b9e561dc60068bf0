/*
 * Reaches the per-user runtime service over a Unix socket, starting it when asked, and exchanges
 * newline-terminated lines with it. connect() prepares the private folder, then tries the socket;
 * only if that fails does it launch the program and retry until a deadline. On a live connection,
 * request() is send() followed by readLine(), which keeps surplus bytes in pending_ for the next
 * call. stopService() sends Quit over such a connection, then probes the socket until nobody
 * answers.
 */
#include "platform/simulator/ServiceConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/SimulatorLayout.h"

namespace lumvane::platform {
namespace {

// How long sending one line may block on a service that stopped reading.
constexpr timeval kSendLimit{5, 0};

int connectSocket() {
    const std::string path = simulatorSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL: Linux gives sun_path 108 bytes, so 107
    // characters is the longest accepted.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Only a service of this user is talked to: whoever else listens there gets nothing.
    if (!peerIsOwnUser(fd)) {
        ::close(fd);
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendLimit, sizeof kSendLimit);
    return fd;
}

// Starts the service in a session of its own: a double fork, so the caller never has to reap it
// and a signal to the caller's process group does not reach it.
bool startService(const std::string& program) {
    if (::access(program.c_str(), X_OK) != 0)
        return false;
    const std::string log = simulatorRuntimeFolder() + "/simruntimed.log";
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        // The middle process exits at once, so the service is adopted by another process and is no
        // session leader, which keeps it from acquiring a controlling terminal.
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(output >= 0 ? output : null, 1);
        ::dup2(output >= 0 ? output : null, 2);
        ::closefrom(3);
        // Blocked and ignored signals survive exec, so the caller's mask and dispositions are
        // reset before the service starts.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Reaps the middle process, which exits right away. Its status is not examined: a failed exec
    // shows only when connect() runs out of time.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

bool peerIsOwnUser(int fd) {
    // The kernel supplies these credentials, not the peer. A failed query counts as a different
    // user.
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::getuid();
}

core::Result<std::unique_ptr<ServiceConnection>, std::string> ServiceConnection::connect(
    const std::string& serviceProgram) {
    // The socket's folder must be this user's alone before anything in it is trusted.
    LUMVANE_TRY(makePrivateFolder(simulatorRuntimeFolder()));
    int fd = connectSocket();
    if (fd < 0 && !serviceProgram.empty()) {
        if (!startService(serviceProgram)) {
            return core::Failure("the simulator runtime service " + serviceProgram + " cannot be started");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The service needs time to start listening, so refused attempts are repeated every 20 ms.
        while ((fd = connectSocket()) < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (fd < 0)
        return core::Failure(std::string("the simulator runtime service does not answer"));
    return std::unique_ptr<ServiceConnection>(new ServiceConnection(fd));
}

ServiceConnection::~ServiceConnection() {
    ::close(fd_);
}

// The newline added here ends the message, so `line` must not contain one itself. MSG_NOSIGNAL
// makes a closed peer a failed send instead of a SIGPIPE that would end the process. After false,
// part of the line may already have gone out.
bool ServiceConnection::send(std::string_view line) {
    std::string data(line);
    data += '\n';
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

ServiceConnection::Wait ServiceConnection::request(std::string_view line, std::string& reply, int timeoutMs) {
    if (!send(line))
        return Wait::Closed;
    return readLine(reply, timeoutMs);
}

ServiceConnection::Wait ServiceConnection::readLine(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines come first, without touching the socket. With "a\nb\nc" pending, one call
        // gives "a", the next "b", and "c" stays until its newline arrives.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return Wait::Line;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            // Recomputed each round, so partial data or an interrupted call cannot extend the
            // total wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Wait::TimedOut;
            wait = static_cast<int>(left.count());
        }
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Wait::Closed;
        if (ready == 0)
            return Wait::TimedOut;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the stream ended, which is also how shutdown() wakes a blocked reader.
        if (n <= 0)
            return Wait::Closed;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// Leaves the descriptor open for the destructor to close, so its number cannot be reused while
// another thread still reads from it.
void ServiceConnection::shutdown() {
    ::shutdown(fd_, SHUT_RDWR);
}

bool stopService() {
    // The empty program keeps connect() from starting a service just to stop it.
    auto connection = ServiceConnection::connect({});
    if (!connection)
        return true;
    (void)protocol::call<protocol::Quit>(**connection, {}, std::chrono::seconds(5));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Whether the service is gone is judged by the socket alone; the outcome of Quit is
        // ignored.
        const int fd = connectSocket();
        if (fd < 0)
            return true;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace lumvane::platform
