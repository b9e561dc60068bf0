// open: starts a new instance of an application, as the relaunch runs it:
//   open [-n] <application>
// The application is an executable file, or a bundle folder whose Contents/Info.plist names its
// program in Contents/MacOS (CFBundleExecutable). The new instance runs on its own (new session,
// standard streams on /dev/null) and outlives this tool. Exit 0 once it runs; 1 when it cannot be
// started; 64 for a wrong command line.
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "base/Handles.h"
#include "platform/system/AtomicFile.h"

namespace {

int usage(const std::string& problem) {
    std::cerr << "open: " << problem << " (usage: open [-n] <application>)\n";
    return 64;
}

// The program of a bundle folder: Contents/MacOS/<CFBundleExecutable of Contents/Info.plist>.
std::optional<std::string> bundleProgram(const std::string& bundle) {
    const auto info = lumvane::platform::readWholeFile(bundle + "/Contents/Info.plist");
    if (!info)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(info->data(), static_cast<uint32_t>(info->size()), &root);
    const lumvane::core::Owned<void, plist_free> owned(root);
    std::optional<std::string> program;
    plist_t name = root != nullptr && plist_get_node_type(root) == PLIST_DICT
                       ? plist_dict_get_item(root, "CFBundleExecutable")
                       : nullptr;
    if (name != nullptr && plist_get_node_type(name) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(name, &text);
        if (text != nullptr && std::strchr(text, '/') == nullptr && text[0] != '\0')
            program = bundle + "/Contents/MacOS/" + text;
        std::free(text);
    }
    return program;
}

// Starts `program` detached. A close-on-exec pipe tells whether the exec itself succeeded.
int startDetached(const std::string& program) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "open: cannot start " << program << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (child == 0) {
        ::setsid();
        // The grandchild is the application; the child ends at once, so nothing waits on it.
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(signal, SIG_DFL);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        std::cerr << "open: cannot run " << program << ": " << std::strerror(error) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> target;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-n")
            continue;  // every open starts a new instance
        if (argument.size() > 1 && argument.front() == '-')
            return usage("unknown option " + argument);
        if (target)
            return usage("give one application");
        target = argument;
    }
    if (!target)
        return usage("give one application");
    struct stat info {};
    if (::stat(target->c_str(), &info) != 0) {
        std::cerr << "open: " << *target << " does not exist\n";
        return 1;
    }
    std::string program = *target;
    if (S_ISDIR(info.st_mode)) {
        const auto inside = bundleProgram(*target);
        if (!inside) {
            std::cerr << "open: " << *target
                      << " names no program (Contents/Info.plist, CFBundleExecutable)\n";
            return 1;
        }
        program = *inside;
    }
    return startDetached(program);
}
