/*
 * Replaces files in one step, reads them whole and creates folder chains, reporting failures as
 * errno values. A replacement goes through a temporary file beside the target, and the order
 * write, flush, close, rename is what keeps the old content intact until the new one is complete.
 * The helpers supply the full write and the folder to flush afterwards.
 */
#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lumvane::platform {
namespace {

using core::Done;
using core::Failure;

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// write may take only part of the bytes, so the rest is offered again until none is left; a call
// interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

core::Status<int> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temporary = path + ".new-XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable, terminated copy of the name.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure(errno);
    temporary.assign(name.data());

    int failure = 0;
    // mkostemp creates the file for its owner only, so the wanted mode is set explicitly, and the
    // umask does not narrow it.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        failure = errno;
    // An error from close counts only if no earlier step failed, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return Failure(failure == 0 ? EIO : failure);
    }
    // The rename has already taken effect here, so trouble with flushing the folder is not
    // reported as a failure.
    if (const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return Done{};
}

core::Result<std::string, int> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure(errno);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the read's error is saved first.
            const int error = errno;
            ::close(fd);
            return Failure(error);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

core::Status<int> makeFolders(const std::string& path, mode_t mode) {
    // Each prefix that ends before a slash or at the end is made in turn: "/a/b" makes "/a", then
    // "/a/b". Starting at 1 passes over a leading slash.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/')
            continue;
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return Failure(errno);
    }
    // EEXIST was accepted above even if the name belongs to a plain file, so the final path is
    // checked to be a folder.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Failure(errno);
    if (!S_ISDIR(info.st_mode))
        return Failure(ENOTDIR);
    return Done{};
}

}  // namespace lumvane::platform
