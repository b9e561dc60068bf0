// The CPU a screen recording costs while the screen changes, beside its anchor measured in the
// same run: the simulator runtime alone with the screen changing the same way. Against a runtime
// service of its own; the booted iPhone's Notes button is pressed and let go ten times a second.
// Printed: the runtime's CPU without and with the recorder ("simctl io <udid> recordVideo"), the
// recorder's own CPU until its movie is finished, and the movie's size.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "RuntimeBench.h"

extern char** environ;

namespace {

using namespace lumvane;
using namespace std::chrono_literals;

constexpr auto kWindow = 10s;

const std::string kSimctl =
    std::string(LUMVANE_BENCH_PLATFORM_ROOT) + "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl";

// The runtime service of this run: the simruntimed process whose environment names our runtime
// folder. -1 when there is none.
pid_t runtimeProcess() {
    const std::string runtimeFolder = std::string("XDG_RUNTIME_DIR=") + ::getenv("XDG_RUNTIME_DIR");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream command(entry.path() / "cmdline");
        std::string program;
        std::getline(command, program, '\0');
        if (!program.ends_with("simruntimed"))
            continue;
        std::ifstream environment(entry.path() / "environ");
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == runtimeFolder)
                return static_cast<pid_t>(std::stoi(name));
        }
    }
    return -1;
}

// User and system CPU seconds of process `pid` so far.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Presses and lets go of the button ten times a second for `window`.
void changeScreen(bench::NotesButton& button, std::chrono::seconds window) {
    const auto end = bench::BenchClock::now() + window;
    for (bool down = true; bench::BenchClock::now() < end; down = !down) {
        const auto next = bench::BenchClock::now() + 50ms;
        button.press(down);
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main() {
    bench::OwnRuntime runtime;
    const std::string& udid = runtime.bootedSimulator();
    if (udid.empty())
        return 1;
    bench::NotesButton button(udid);
    const pid_t service = runtimeProcess();
    if (!button.isReady() || service < 0) {
        std::printf("the runtime's screen or process could not be reached\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(kWindow).count();

    double before = cpuSeconds(service);
    changeScreen(button, kWindow);
    const double alone = (cpuSeconds(service) - before) / seconds * 100;

    const std::string movie =
        std::filesystem::temp_directory_path() / ("lumvane-bench-" + std::to_string(::getpid()) + ".mov");
    std::vector<std::string> words{kSimctl, "io", udid, "recordVideo", "--force", movie};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t recorder = -1;
    if (::posix_spawn(&recorder, kSimctl.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::printf("the recorder did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(1s);
    before = cpuSeconds(service);
    const auto started = bench::BenchClock::now();
    changeScreen(button, kWindow);
    const double withRecording = (cpuSeconds(service) - before) / seconds * 100;
    ::kill(recorder, SIGINT);
    int status = 0;
    rusage used{};
    ::wait4(recorder, &status, 0, &used);
    const double recorded = std::chrono::duration<double>(bench::BenchClock::now() - started).count();
    const double recorderCpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                               static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(movie, error);
    std::filesystem::remove(movie, error);

    std::printf("%-60s %6.1f %% of a core  (anchor)\n", "runtime alone, screen changing 10 times a second",
                alone);
    std::printf("%-60s %6.1f %% of a core\n", "runtime while recording, same changes", withRecording);
    std::printf("%-60s %6.1f %% of a core  (%.1f s of CPU over %.1f s, exit %d)\n",
                "recorder (simctl io recordVideo), until its movie is done", recorderCpu / recorded * 100,
                recorderCpu, recorded, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("%-60s %6.1f %% of a core over the anchor; movie %.0f KB\n", "recording in all",
                withRecording - alone + recorderCpu / recorded * 100, static_cast<double>(bytes) / 1024);
    return 0;
}
