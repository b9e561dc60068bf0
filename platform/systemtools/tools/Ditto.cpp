// ditto: unpacks a ZIP archive into a folder, as the app install runs it:
//   ditto -x -k [--norsrc] [--noextattr] [--noacl] [--noqtn] <archive> <destination>
// Exit 0 when everything was unpacked; 1 when the archive could not be unpacked (nothing it wrote
// is left); 64 for a wrong command line. SIGINT and SIGTERM stop it the same way.
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "platform/systemtools/ZipUnpacker.h"

namespace {

std::atomic<bool> stopRequested = false;

void noteStop(int) {
    stopRequested = true;
}

int usage(const std::string& problem) {
    std::cerr
        << "ditto: " << problem
        << " (usage: ditto -x -k [--norsrc] [--noextattr] [--noacl] [--noqtn] <archive> <destination>)\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    bool extract = false;
    bool zip = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-x") {
            extract = true;
        } else if (argument == "-k") {
            zip = true;
        } else if (argument == "--norsrc" || argument == "--noextattr" || argument == "--noacl" ||
                   argument == "--noqtn") {
            // Resource forks, extended attributes, ACLs and quarantine are never written here.
        } else if (argument.size() > 1 && argument.front() == '-') {
            return usage("unknown option " + argument);
        } else {
            paths.push_back(argument);
        }
    }
    if (!extract || !zip)
        return usage("only unpacking a ZIP archive (-x -k) is supported");
    if (paths.size() != 2)
        return usage("give one archive and one destination");
    struct sigaction stop {};
    stop.sa_handler = noteStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    const lumvane::platform::ZipUnpacker unpacker{&stopRequested};
    if (auto unpacked = unpacker.unpack(paths[0], paths[1]); !unpacked) {
        std::cerr << "ditto: " << unpacked.error() << "\n";
        return 1;
    }
    return 0;
}
