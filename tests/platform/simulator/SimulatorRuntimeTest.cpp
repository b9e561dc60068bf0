// The runtime end to end: the tools and the client library of the laid-out platform root, against
// a service started on demand with this test's own data and runtime folders.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "RuntimeDevices.h"
#include "platform/keyboard/KeyboardFiles.h"
#include "platform/simulator/AccessibilityWalk.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "support/ExitStatus.h"
#include "support/Service.h"
#include "support/TempFolder.h"

// POSIX leaves this declaration to the program. The tools inherit it, so what setenv changes
// before a start reaches them.
extern char** environ;

namespace lumvane::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The root laid out by the build, given as a macro at compile time; tools and libraries are taken
// from below it.
const std::string kRoot = LUMVANE_TEST_PLATFORM_ROOT;
const std::string kBin = kRoot + "/Applications/Xcode.app/Contents/Developer/usr/bin/";
// Three paths below the root at which the client functions can be opened. The fixtures use the
// first; SimulatorClientLibrary opens each of them and expects the full set of functions.
const std::string kClient = "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator";
const std::string kDevice = "/Library/Developer/PrivateFrameworks/CoreDevice.framework/Versions/A/CoreDevice";
const std::string kTranslation =
    "/System/Library/PrivateFrameworks/AccessibilityPlatformTranslation.framework/"
    "AccessibilityPlatformTranslation";

// Outcome of a finished tool. The output holds standard output alone; simctlShell merges standard
// error into it.
struct ToolRun {
    int status = -1;  // exit status, or 128 + signal
    std::string output;
};

// Starts `argv` in a process group of its own with standard output on a pipe.
pid_t start(const std::vector<std::string>& argv, int& output) {
    // The read end goes to the caller, the write end becomes the child's standard output.
    // posix_spawn does not search PATH, so argv[0] has to be a path.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With no group named, the child leads a new group whose id is its own pid. That lets
    // KilledToolLeavesNoProcessBehind signal the tool and its descendants together as -pid, and
    // lets livingMembers count them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    // posix_spawn wants pointers to non-const char but leaves the texts alone. They point into
    // `argv`, which outlives the call, and the list has to end in a null pointer.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    // The caller owns the read end and closes it. The parent's copy of the write end is closed
    // first, as otherwise a reader would wait for an end of file that cannot come while this
    // process holds the pipe open.
    output = pipe[0];
    return pid;
}

// Runs a tool to its end. The output is read up to end of file before the exit status is
// collected: the other way round, a tool that writes more than the pipe holds would block in its
// write while this process waits for it to exit. A tool that could not be started gives status -1.
ToolRun run(const std::vector<std::string>& argv) {
    int output = -1;
    const pid_t pid = start(argv, output);
    ToolRun result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output, buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    ::close(output);
    result.status = pid > 0 ? testing::waitForExit(pid) : -1;
    return result;
}

// Polls the condition every 5 ms up to the limit and asks once more after it, so a condition that
// became true during the last sleep still counts, and it is evaluated at least once even with a
// limit of zero. It may run many times, so its side effects repeat, which the log stream tests use
// on purpose.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Appends what `fd` gives until it stays quiet for 50 ms.
void readAvailable(int fd, std::string& into) {
    // The 50 ms start afresh after each read. At end of file poll reports the descriptor at once,
    // read gives 0 and the loop ends instead of spinning.
    pollfd entry{fd, POLLIN, 0};
    char buffer[8192];
    while (::poll(&entry, 1, 50) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        into.append(buffer, static_cast<size_t>(n));
    }
}

// Processes of a process group that still run (zombies do not count: nothing here reaps orphans).
int livingMembers(pid_t group) {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        // Entries without a readable stat line are passed over: names in /proc that are no
        // process, and processes that went away after the folder was read.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one. In "812 (a) b) S 1 812" the text after it gives
        // state S, parent 1 and group 812.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 &&
            pgrp == group && state != 'Z') {
            ++count;
        }
    }
    ::closedir(proc);
    return count;
}

// The client library's functions, looked up by name as its users do.
struct Client {
    // Null when the library could not be opened. The function pointers are then null and `missing`
    // stays 0, so a caller has to look at the handle before it trusts the count.
    void* handle = nullptr;
// Declares a pointer member with the name and type of each listed function. decltype only reads
// the type from the header, so the test needs no link to the function itself, and adding a
// function to a list adds its member and its lookup together.
#define LVSIM_MEMBER(name) decltype(&::name) name = nullptr;
    LVSIM_CORESIMULATOR_FUNCTIONS(LVSIM_MEMBER)
    LVSIM_COREDEVICE_FUNCTIONS(LVSIM_MEMBER)
    LVSIM_ACCESSIBILITY_FUNCTIONS(LVSIM_MEMBER)
#undef LVSIM_MEMBER
    int missing = 0;

    // RTLD_NOW resolves the library's own references at once, so a broken library fails here and
    // not in a later call. RTLD_LOCAL keeps its symbols out of the lookups of other libraries, as
    // one test opens several client libraries in the same process.
    explicit Client(const std::string& path) {
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
// dlsym gives null for a name the library lacks. Each such name is counted and its pointer stays
// null, so a library without three of the functions ends with missing == 3 and can still be used
// for the rest.
#define LVSIM_LOOK_UP(name)                                             \
    name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    missing += name == nullptr ? 1 : 0;
        LVSIM_CORESIMULATOR_FUNCTIONS(LVSIM_LOOK_UP)
        LVSIM_COREDEVICE_FUNCTIONS(LVSIM_LOOK_UP)
        LVSIM_ACCESSIBILITY_FUNCTIONS(LVSIM_LOOK_UP)
#undef LVSIM_LOOK_UP
    }
};

// Fixture for tests against a running service. Each test gets its own folders and thereby its own
// service, the booted default iPhone, its first screen's surface and its digitizer. Tests may shut
// devices down, turn them or install apps without a trace in the next test.
class SimulatorRuntime : public ::testing::Test {
  protected:
    // The order matters: the environment is set first because the tools and the client library
    // find the service through it. The first simctl call then starts the service and tells which
    // device is booted, and only with that identifier can the client handles be fetched.
    void SetUp() override {
        useOwnRuntime(folder_);
        const ToolRun listed = run({kBin + "simctl", "list", "--json"});
        ASSERT_EQ(listed.status, 0);
        listing_ = Json::parse(listed.output);
        const auto devices = testDevices(listing_);
        iphone_ = devices.booted;
        twoScreens_ = devices.twoScreens;
        ASSERT_FALSE(iphone_.empty());
        client_ = std::make_unique<Client>(kRoot + kClient);
        ASSERT_EQ(client_->missing, 0);
        device_ = client_->lvsim_device_find(nullptr, iphone_.c_str());
        ASSERT_NE(device_, nullptr);
        surface_ = client_->lvsim_screen_framebuffer(device_, 1);
        ASSERT_NE(surface_, nullptr);
        digitizer_ = client_->lvsim_hid_get_implementation(iphone_.c_str(), LVSIM_CAPABILITY_DIGITIZER);
        ASSERT_NE(digitizer_, nullptr);
    }

    // A SetUp that stopped before the library was open has no handles to give back, hence the
    // check. The service is stopped in either case, and while folder_ still exists, because the
    // fixture's members are destroyed after TearDown.
    void TearDown() override {
        if (client_ && client_->handle != nullptr) {
            client_->lvsim_hid_part_release(digitizer_);
            client_->lvsim_surface_release(surface_);
            client_->lvsim_device_release(device_);
        }
        EXPECT_TRUE(stopService());
    }

    // Presses and lifts at one place, given as fractions of the screen: across 0.373 of a screen
    // 393 points wide is point 146.6. The hold decides what the touch means: the default 50 ms is
    // a tap, while the tests use 800 ms for a long press. An ASSERT in here ends this helper but
    // not the calling test, which goes on with the failure recorded.
    void tap(double across, double down, std::chrono::milliseconds hold = 50ms) {
        ASSERT_EQ(
            client_->lvsim_digitizer_send(digitizer_, across, down, LVSIM_EVENT_START, LVSIM_EDGE_NONE, 1),
            1);
        std::this_thread::sleep_for(hold);
        ASSERT_EQ(
            client_->lvsim_digitizer_send(digitizer_, across, down, LVSIM_EVENT_END, LVSIM_EDGE_NONE, 1), 1);
        client_->lvsim_hid_send_barrier(digitizer_);
    }

    // Copies the newest picture, whole rows with their stride. The lock does not keep the picture
    // from changing; the unlock says whether the copy holds: with an answer other than 1 the copy
    // is dropped and taken again, so a caller does not compare a mixture of two pictures.
    std::vector<std::uint8_t> picture() {
        const size_t size =
            size_t{client_->lvsim_surface_height(surface_)} * client_->lvsim_surface_bytes_per_row(surface_);
        std::vector<std::uint8_t> copy(size);
        for (;;) {
            uint64_t token = 0;
            const void* pixels = client_->lvsim_surface_lock(surface_, &token);
            std::memcpy(copy.data(), pixels, size);
            if (client_->lvsim_surface_unlock(surface_, token) == 1)
                return copy;
        }
    }

    // Waits for the picture to change from `before`.
    bool pictureChangesFrom(const std::vector<std::uint8_t>& before) {
        // `before` has to be taken ahead of the action. The change may then come before this call
        // or during it, and both are seen; a picture taken after the action could already hold the
        // change, and the wait would end false.
        return waitFor([&] { return picture() != before; });
    }

    // Declared first and so destroyed last: the other members are gone before the folder the
    // service worked in.
    testing::TempFolder folder_;
    Json listing_;
    std::string iphone_;
    std::string twoScreens_;
    std::unique_ptr<Client> client_;
    // Handles of the client library, owned by the fixture and released in TearDown. A test that
    // replaces digitizer_ releases the old one and leaves the new one here.
    lvsim_device* device_ = nullptr;
    lvsim_surface* surface_ = nullptr;
    lvsim_hid_part* digitizer_ = nullptr;
};

TEST_F(SimulatorRuntime, ListsTheDefaultSetAsJson) {
    // Maps a type identifier to its product family, so that devices can be compared by what they
    // are instead of by identifiers that differ in each new set.
    std::map<std::string, std::string> families;
    for (const auto& type : listing_["devicetypes"])
        families[type["identifier"]] = type["productFamily"];
    // A multiset, since the default set has two iPhones of which one is booted, and the order of
    // the listing is left open.
    std::multiset<std::string> listed;
    for (const auto& [runtime, devices] : listing_["devices"].items()) {
        // Devices are grouped under a runtime identifier; each such key has to name an entry of
        // the runtimes list that bears a name.
        ASSERT_TRUE(std::any_of(listing_["runtimes"].begin(), listing_["runtimes"].end(), [&](const Json& r) {
            return r["identifier"] == runtime && r["name"].is_string();
        }));
        for (const auto& device : devices) {
            EXPECT_TRUE(device["isAvailable"].get<bool>());
            EXPECT_TRUE(device["state"] == "Booted" || device["state"] == "Shutdown");
            listed.insert(families[device["deviceTypeIdentifier"]] +
                          (device["state"] == "Booted" ? " booted" : ""));
        }
    }
    EXPECT_EQ(listed, (std::multiset<std::string>{"iPhone booted", "iPad", "Apple Watch", "iPhone"}));
    EXPECT_FALSE(twoScreens_.empty());
}

TEST_F(SimulatorRuntime, MalformedRequestsAreRefusedWhileTheServiceKeepsServing) {
    // Noted before the bad lines are sent. The same value afterwards shows that the device was not
    // booted again in between, for instance by a restart.
    double bootedAt = 0;
    ASSERT_EQ(client_->lvsim_device_last_booted_at(device_, &bootedAt), 1);
    // A connection of the test's own, since the client library builds its requests itself and
    // offers no way to send a raw line.
    auto service = ServiceConnection::connect({});
    ASSERT_TRUE(service);
    // One line for each way to be wrong: a number as identifier, a text as screen, a list as
    // coordinate, a usage of 70000 where 65535 is the largest, no JSON at all, and an unknown
    // operation.
    const std::string lines[] = {
        R"({"op":"device","udid":5})",
        R"({"op":"watchScreen","udid":")" + iphone_ + R"(","screen":"one"})",
        R"({"op":"touch","udid":")" + iphone_ + R"(","phase":"start","across":[],"down":0})",
        R"({"op":"key","udid":")" + iphone_ + R"(","usage":70000,"down":true})",
        "not json",
        R"({"op":"fly"})",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        std::string reply;
        // A refusal is still an answer: each line must be followed by one reply line on the same
        // connection, or the next request would be matched with the wrong reply.
        ASSERT_EQ((*service)->request(line, reply, 5000), ServiceConnection::Wait::Line);
        EXPECT_EQ(Json::parse(reply)["ok"], false);
    }
    // The same connection, the same service and the same boot of the device go on.
    const auto device = protocol::call<protocol::Device>(**service, {iphone_}, 5s);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->state, "Booted");
    double stillBootedAt = 0;
    ASSERT_EQ(client_->lvsim_device_last_booted_at(device_, &stillBootedAt), 1);
    EXPECT_EQ(stillBootedAt, bootedAt);
    // Input through the client library must still be accepted as well; the helper asserts on each
    // event.
    tap(0.373, 0.105);
}

// Tools that look for the developer directory read exactly these two things: the printed path,
// with its closing line break, and the version in Info.plist.
TEST_F(SimulatorRuntime, XcodeSelectNamesTheDeveloperDirectoryOfARecentXcode) {
    const ToolRun selected = run({kRoot + "/usr/bin/xcode-select", "-p"});
    EXPECT_EQ(selected.status, 0);
    EXPECT_EQ(selected.output, "/Applications/Xcode.app/Contents/Developer\n");
    std::ifstream plist(kRoot + "/Applications/Xcode.app/Contents/Info.plist");
    const std::string text((std::istreambuf_iterator<char>(plist)), {});
    // The searched text spans the line break and tab between key and value, so it ties the version
    // to its key. A change in the layout of the file breaks it as much as a change of the version.
    EXPECT_NE(text.find("<key>CFBundleShortVersionString</key>\n\t<string>27.2</string>"), std::string::npos);
}

TEST_F(SimulatorRuntime, SeedMovesOnlyWhenTheSceneChanges) {
    // These pixels are the 393 by 852 points that the accessibility test expects, at three pixels
    // a point.
    EXPECT_EQ(client_->lvsim_surface_width(surface_), 1179u);
    EXPECT_EQ(client_->lvsim_surface_height(surface_), 2556u);
    EXPECT_EQ(client_->lvsim_surface_pixel_format(surface_), 0x42475241u);
    // The status bar's clock changes once a minute; a still window is one within a minute.
    std::uint32_t seed = 0;
    bool still = false;
    // Three windows of 400 ms take little more than a second, so a minute's change can spoil one
    // of them but hardly the next. `seed` is left with the value from the start of the last
    // window, which the check after the tap compares against.
    for (int attempt = 0; attempt < 3 && !still; ++attempt) {
        seed = client_->lvsim_surface_seed(surface_);
        std::this_thread::sleep_for(400ms);
        still = client_->lvsim_surface_seed(surface_) == seed;
    }
    EXPECT_TRUE(still);
    tap(0.373, 0.105);  // the Notes icon
    EXPECT_TRUE(waitFor([&] { return client_->lvsim_surface_seed(surface_) != seed; }));
}

// Walks through one use of the app. Before each step the current picture is kept, and the step
// counts as done when the picture differs from it. The comparison shows that something changed,
// not what; the accessibility tests check the contents.
TEST_F(SimulatorRuntime, TouchesAndKeysChangeTheApp) {
    // A second input part beside the fixture's digitizer. The test fetched it, so the test
    // releases it.
    auto keyboard = client_->lvsim_hid_get_implementation(iphone_.c_str(), LVSIM_CAPABILITY_KEYBOARD);
    ASSERT_NE(keyboard, nullptr);
    const auto home = picture();
    tap(0.373, 0.105);  // Notes
    ASSERT_TRUE(pictureChangesFrom(home));
    tap(0.5, 0.133);  // its field
    const auto empty = picture();
    // A key takes two events, down and then up. Without the up the key would still be held when
    // the next one goes down.
    for (const std::uint16_t usage : {0x0B, 0x0C}) {  // "h", "i"
        EXPECT_EQ(client_->lvsim_keyboard_send(keyboard, usage, LVSIM_STATE_DOWN), 1);
        EXPECT_EQ(client_->lvsim_keyboard_send(keyboard, usage, LVSIM_STATE_UP), 1);
    }
    client_->lvsim_hid_send_barrier(keyboard);
    ASSERT_TRUE(pictureChangesFrom(empty));
    const auto typed = picture();
    tap(0.168, 0.191);  // Add
    EXPECT_TRUE(pictureChangesFrom(typed));
    client_->lvsim_hid_part_release(keyboard);
}

TEST_F(SimulatorRuntime, LongPressInTheFocusedFieldOffersPaste) {
    auto service = ServiceConnection::connect({});
    ASSERT_TRUE(service);
    // The text is put on the device's pasteboard over the protocol and read back by simctl, so a
    // later failure to paste can be told from a pasteboard that was empty.
    ASSERT_TRUE(protocol::call<protocol::SetPasteboard>(**service, {iphone_, "WORLD"}, 5s));
    const ToolRun pasted = run({kBin + "simctl", "pbpaste", iphone_});
    EXPECT_EQ(pasted.status, 0);
    // No line break is added: the output is the pasted text and nothing else.
    EXPECT_EQ(pasted.output, "WORLD");
    tap(0.373, 0.105);
    tap(0.5, 0.133);
    const auto focused = picture();
    // The same place as the tap before, held for 800 ms instead of 50: the short touch focuses the
    // field and the long one brings up the menu.
    tap(0.5, 0.133, 800ms);
    ASSERT_TRUE(pictureChangesFrom(focused));  // the menu
    const auto menu = picture();
    tap(0.5, 0.168);  // Paste
    ASSERT_TRUE(pictureChangesFrom(menu));
    // The menu is gone and the field holds the pasted text: neither earlier picture.
    EXPECT_NE(picture(), focused);
}

// Locks the device with a button and brings it back with a swipe from the bottom edge. Both are
// checked by pictures only: locked must differ from home, and the picture after the swipe from
// locked.
TEST_F(SimulatorRuntime, LockAndHomeSwipe) {
    auto button = client_->lvsim_hid_get_implementation(iphone_.c_str(), LVSIM_CAPABILITY_BUTTON);
    ASSERT_NE(button, nullptr);
    const auto home = picture();
    EXPECT_EQ(client_->lvsim_button_send_custom(button, 0x0C, 0x30, LVSIM_STATE_DOWN), 1);
    EXPECT_EQ(client_->lvsim_button_send_custom(button, 0x0C, 0x30, LVSIM_STATE_UP), 1);
    client_->lvsim_hid_send_barrier(button);
    ASSERT_TRUE(pictureChangesFrom(home));
    const auto locked = picture();
    // One finger moving up from the bottom, as fractions of the height. 0.99 is sent as the start,
    // 0.9, 0.8 and 0.7 as positions, and 0.6 as the end. Each event carries the bottom edge, which
    // sets the swipe apart from a drag inside an app.
    const double steps[] = {0.99, 0.9, 0.8, 0.7, 0.6};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const int event = i == 0                      ? LVSIM_EVENT_START
                          : i + 1 == std::size(steps) ? LVSIM_EVENT_END
                                                      : LVSIM_EVENT_POSITION;
        ASSERT_EQ(client_->lvsim_digitizer_send(digitizer_, 0.5, steps[i], event, LVSIM_EDGE_BOTTOM, 1), 1);
    }
    client_->lvsim_hid_send_barrier(digitizer_);
    EXPECT_TRUE(pictureChangesFrom(locked));
    client_->lvsim_hid_part_release(button);
}

// A turn changes two numbers that tools read, and leaves the surface as it is: its size stays 1179
// by 2556, so whoever shows the picture has to turn it by the interface orientation.
TEST_F(SimulatorRuntime, RotationTurnsTheOrientationNotTheSurface) {
    struct Case {
        const char* direction;
        std::uint64_t backboard;
        std::uint32_t interface;
    };
    // The cases build on each other and must stay in order. From upright, left gives 3 and 4, left
    // again 2 and 2, right goes back to 3 and 4, right to upright, and one more right to 4 and 3.
    // The two numberings agree upright and upside down but swap the two landscape positions.
    const Case cases[] = {{"left", 3, 4}, {"left", 2, 2}, {"right", 3, 4}, {"right", 1, 1}, {"right", 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        const ToolRun turned = run(
            {kBin + "devicectl", "device", "orientation", "rotate", "--device", iphone_, c.direction, "-q"});
        ASSERT_EQ(turned.status, 0);
        std::uint64_t backboard = 0;
        std::uint32_t interface = 0;
        // The first value comes from the device's Darwin state and the second from its screen.
        // Both are read after each turn, because they have to move together.
        ASSERT_EQ(client_->lvsim_device_darwin_state(device_, "com.apple.backboardd.orientation", &backboard),
                  1);
        ASSERT_EQ(client_->lvsim_screen_ui_orientation(device_, 1, &interface), 1);
        EXPECT_EQ(backboard, c.backboard);
        EXPECT_EQ(interface, c.interface);
        EXPECT_EQ(client_->lvsim_surface_width(surface_), 1179u);
        EXPECT_EQ(client_->lvsim_surface_height(surface_), 2556u);
    }
    // A direction that does not exist is a fault of the command line and gives 64. The next check
    // has a correct command line for a device that is not booted, which fails in the doing and
    // gives 1.
    EXPECT_EQ(run({kBin + "devicectl", "device", "orientation", "rotate", "--device", iphone_, "up"}).status,
              64);
    EXPECT_EQ(
        run({kBin + "devicectl", "device", "orientation", "rotate", "--device", twoScreens_, "left"}).status,
        1);
    EXPECT_EQ(client_->lvsim_device_simulate_memory_warning(device_), 1);
}

// Takes the device with two screens through one life: booted, looked at through the client library
// and devicectl, and shut down. The handle `two` is fetched once and used across the shutdown, so
// it also shows that a handle follows the device's state.
TEST_F(SimulatorRuntime, BootShutdownAndSeveralScreens) {
    ASSERT_EQ(run({kBin + "simctl", "boot", twoScreens_}).status, 0);
    EXPECT_EQ(run({kBin + "simctl", "boot", twoScreens_}).status, 1);  // already booted
    lvsim_device* two = client_->lvsim_device_find(nullptr, twoScreens_.c_str());
    ASSERT_NE(two, nullptr);
    lvsim_screen_info screens[4];
    // The array has room for four entries and the call returns how many it filled; the checks
    // below read no further than that count.
    ASSERT_EQ(client_->lvsim_device_screens(two, screens, 4), 2u);
    EXPECT_EQ(screens[1].screen_id, 2u);
    EXPECT_EQ(screens[1].display_class, 0u);
    // The second screen has a surface of its own, whose width must agree with the width its screen
    // entry tells. The caller owns it and gives it back right away.
    lvsim_surface* second = client_->lvsim_screen_framebuffer(two, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(client_->lvsim_surface_width(second), screens[1].width);
    client_->lvsim_surface_release(second);
    const ToolRun displays = run({kBin + "devicectl", "device", "info", "displays", "--device", twoScreens_,
                                  "--quiet", "--json-output", "-"});
    ASSERT_EQ(displays.status, 0);
    const Json answer = Json::parse(displays.output);
    ASSERT_EQ(answer["result"]["displays"].size(), 2u);
    EXPECT_EQ(answer["result"]["displays"][0]["displayId"], 1);
    EXPECT_EQ(answer["result"]["displays"][0]["active"], true);
    // Room for eight identifiers of 36 characters and their closing zero. Two are expected
    // although the set lists four devices: the two that are booted at this point.
    char udids[8][37];
    EXPECT_EQ(client_->lvsim_coredevice_all_devices(udids, 8), 2u);

    double firstBoot = 0;
    ASSERT_EQ(client_->lvsim_device_last_booted_at(two, &firstBoot), 1);
    ASSERT_EQ(run({kBin + "simctl", "shutdown", twoScreens_}).status, 0);
    char state[16];
    // The handle from before the shutdown stays usable and tells the new state. What belongs to a
    // running device is gone: no screens, no framebuffer and no digitizer, each reported by 0 or
    // null and not by a stale handle.
    ASSERT_EQ(client_->lvsim_device_state(two, state, sizeof state), 1);
    EXPECT_STREQ(state, "Shutdown");
    EXPECT_EQ(client_->lvsim_device_screens(two, screens, 4), 0u);
    EXPECT_EQ(client_->lvsim_screen_framebuffer(two, 1), nullptr);
    EXPECT_EQ(client_->lvsim_hid_get_implementation(twoScreens_.c_str(), LVSIM_CAPABILITY_DIGITIZER),
              nullptr);
    // Like the second boot above, a command that would change nothing is an error.
    EXPECT_EQ(run({kBin + "simctl", "shutdown", twoScreens_}).status, 1);
    client_->lvsim_device_release(two);
    // The first text is no identifier at all, the next one is well formed but names no device.
    // Both give null.
    EXPECT_EQ(client_->lvsim_device_find(nullptr, "not-a-uuid"), nullptr);
    EXPECT_EQ(client_->lvsim_device_find(nullptr, "00000000-0000-4000-8000-000000000000"), nullptr);
}

TEST_F(SimulatorRuntime, SimctlTakesTheDeviceNamesItsUsersType) {
    // Users paste identifiers in either case, so the same device must be found by its lowercase
    // form.
    std::string lower = iphone_;
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    // "booted" stands for the booted device, wherever a device is expected. The boot case shows
    // that the word was resolved and the command then refused, and the last case that an unknown
    // name fails without output.
    const Case cases[] = {
        {{"spawn", "booted", "/bin/echo", "hi"}, 0, "hi\n"},
        {{"spawn", lower, "/bin/echo", "hi"}, 0, "hi\n"},
        {{"boot", "booted"}, 1, ""},  // it is booted already
        {{"pbpaste", "not-a-device"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        std::vector<std::string> argv = {kBin + "simctl"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun ran = run(argv);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.output, c.output);
    }
    // A spawned program starts with the signal state of a fresh program: nothing blocked, no signal
    // ignored (but the two that the C library keeps for itself).
    const ToolRun signals =
        run({kBin + "simctl", "spawn", "booted", "/bin/grep", "^Sig", "/proc/self/status"});
    // A line such as "SigBlk:", a tab and sixteen hex digits becomes the entry SigBlk with the
    // digits read in base 16. The filter also lets SigQ through, whose value has a slash; stoull
    // stops there, and that entry is not looked at.
    std::map<std::string, unsigned long long> masks;
    std::istringstream lines(signals.output);
    for (std::string line; std::getline(lines, line);)
        masks[line.substr(0, line.find(':'))] = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    EXPECT_EQ(masks.at("SigBlk"), 0u);
    // Bit n stands for signal n + 1. Keeping the low 31 bits checks signals 1 to 31 and leaves out
    // 32 and 33, which are bits 31 and 32.
    EXPECT_EQ(masks.at("SigIgn") & ((1ull << 31) - 1), 0u);
    // Gives the identifiers that `simctl list devices` shows with a filter word. A set is enough
    // here, as only membership matters and not the runtime a device is listed under.
    const auto listed = [&](const std::string& filter) {
        const Json listing = Json::parse(run({kBin + "simctl", "list", "--json", "devices", filter}).output);
        std::set<std::string> udids;
        for (const auto& [runtime, devices] : listing["devices"].items()) {
            for (const auto& device : devices)
                udids.insert(device["udid"].get<std::string>());
        }
        return udids;
    };
    EXPECT_EQ(listed("booted"), std::set<std::string>{iphone_});
    EXPECT_EQ(listed("available").size(), 4u);
    EXPECT_NE(run({kBin + "simctl", "list", "devices", "booted"}).output.find(iphone_ + ") (Booted)"),
              std::string::npos);
}

// Which of two screens counts as active is state of the device in the service. It is changed over
// the protocol and read through devicectl, so the test also covers the way from the service into
// the tool's JSON.
TEST_F(SimulatorRuntime, TheLitScreenFollowsTheDevice) {
    ASSERT_EQ(run({kBin + "simctl", "boot", twoScreens_}).status, 0);
    auto service = ServiceConnection::connect({});
    ASSERT_TRUE(service);
    // Collects the ids of the active displays. A list instead of a single id, so that two screens
    // lit at once, or none, would show as a failure.
    const auto lit = [&] {
        const ToolRun displays = run({kBin + "devicectl", "device", "info", "displays", "--device",
                                      twoScreens_, "--quiet", "--json-output", "-"});
        const Json answer = Json::parse(displays.output);
        std::vector<int> active;
        for (const auto& display : answer["result"]["displays"]) {
            if (display["active"] == true)
                active.push_back(display["displayId"]);
        }
        return active;
    };
    EXPECT_EQ(lit(), std::vector<int>{1});
    ASSERT_TRUE(protocol::call<protocol::LightDisplay>(**service, {twoScreens_, 2}, 5s));
    EXPECT_EQ(lit(), std::vector<int>{2});
    // The device has no screen 3. The request is refused, and the check after it makes sure that
    // the refusal did not put out screen 2.
    EXPECT_FALSE(protocol::call<protocol::LightDisplay>(**service, {twoScreens_, 3}, 5s));
    EXPECT_EQ(lit(), std::vector<int>{2});
}

// Framebuffers are shared memory with names that outlive a process that was killed. The test
// plants two such names, one with the pid of a process that is gone and one with its own, and
// looks at what a fresh start of the service removes.
TEST_F(SimulatorRuntime, FramebuffersOfADeadServiceAreReclaimedAtStart) {
    // SetUp has already started a service. It must be gone first, because the clearing to be
    // tested happens when a service starts.
    ASSERT_TRUE(stopService());
    // The child exits at once and is waited for, which frees its pid: a pid that surely belonged
    // to a process and no longer does. Without the wait it would remain as a zombie and still
    // count as existing.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(testing::waitForExit(gone), 0);
    const std::string dead = "/lvsim-" + std::to_string(gone) + "-1-DEADBEEF-1";
    const std::string living = "/lvsim-" + std::to_string(::getpid()) + "-1-A11BE000-1";
    // Closing the descriptor leaves the named memory in place; only an unlink removes the name.
    // The planted pieces therefore look like those a service left behind.
    for (const auto& name : {dead, living}) {
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(run({kBin + "simctl", "list"}).status, 0);  // starts the service again
    // On Linux a shared memory object "/name" appears as the file /dev/shm/name, so it can be
    // looked for without opening it.
    const auto exists = [](const std::string& name) {
        return ::access(("/dev/shm" + name).c_str(), F_OK) == 0;
    };
    EXPECT_FALSE(exists(dead));
    // Memory of a process that still runs must be kept, since another service may be drawing into
    // it. The test made this piece and removes it itself.
    EXPECT_TRUE(exists(living));
    ::shm_unlink(living.c_str());
}

// The "Paste" titles of the device's runtime, one per language folder.
std::set<std::string> pasteTitles(const std::string& runtimeRoot) {
    // A set, so languages that share a title add it once. A folder without the file reads as empty
    // text and adds nothing.
    std::set<std::string> titles;
    const std::string folder = runtimeRoot + "/System/Library/PrivateFrameworks/UIKitCore.framework";
    for (const auto& language : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(language.path() / "Localizable.strings");
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        // Takes the first <string> after the key. The 8 is the length of "<string>": with the tag
        // at 100 and its closing tag at 113, the title starts at 108 and has 113 - 100 - 8 = 5
        // letters, as "Pegar" has. A key that is absent also leaves `start` at npos.
        const auto key = text.find("<key>Paste</key>");
        const auto start = text.find("<string>", key);
        if (key != std::string::npos && start != std::string::npos)
            titles.insert(text.substr(start + 8, text.find("</string>", start) - start - 8));
    }
    return titles;
}

// Follows one session through the accessibility tree: home screen, app, edit menu, paste, and a
// quarter turn. The same fractions drive the taps and are checked against the frames, so a tree
// that disagrees with what a touch hits would fail.
TEST_F(SimulatorRuntime, TheTreeShowsTheAppInFrontInPointsAndTurnsWithTheInterface) {
    AccessibilityWalk walk(*client_, device_);
    const auto home = walk.read();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->appName, "SpringBoard");
    // The frame starts at the origin and is in points, not pixels: the surface of 1179 by 2556 at
    // three pixels a point.
    EXPECT_EQ(home->appFrame.x, 0);
    EXPECT_EQ(home->appFrame.y, 0);
    EXPECT_EQ(home->appFrame.width, 393);
    EXPECT_EQ(home->appFrame.height, 852);
    const auto* notesIcon = home->find("AXButton", "Notes");
    ASSERT_NE(notesIcon, nullptr);
    // An icon hangs directly below the application element and belongs to the same process as the
    // home screen.
    EXPECT_EQ(notesIcon->depth, 1);
    EXPECT_EQ(notesIcon->pid, home->pid);
    EXPECT_EQ(home->find("AXStaticText", "Notes"), nullptr);  // the icon's caption is the icon's name
    // The icon is where a tap opens Notes: (0.373, 0.105) of the portrait screen.
    EXPECT_LT(notesIcon->frame.x, 0.373 * 393);
    // The tap lands at about (146.6, 89.5) in points. Both coordinates have to lie between the
    // edges of the icon's frame.
    EXPECT_GT(notesIcon->frame.x + notesIcon->frame.width, 0.373 * 393);
    EXPECT_LT(notesIcon->frame.y, 0.105 * 852);
    EXPECT_GT(notesIcon->frame.y + notesIcon->frame.height, 0.105 * 852);

    tap(0.373, 0.105);
    tap(0.5, 0.133);  // the field
    const auto notes = walk.read();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->appName, "Notes");
    // An app reports a process id of its own, by which clients notice that another app has come to
    // the front.
    EXPECT_NE(notes->pid, home->pid);
    const auto* field = notes->find("AXTextField", "Note");
    ASSERT_NE(field, nullptr);
    // The focus comes from the second tap, the one into the field.
    EXPECT_TRUE(field->focused);
    EXPECT_TRUE(field->enabled);
    EXPECT_LT(field->frame.y, 0.133 * 852);
    EXPECT_GT(field->frame.y + field->frame.height, 0.133 * 852);
    EXPECT_NE(notes->find("AXButton", "Add"), nullptr);
    EXPECT_NE(notes->find("AXCell", "Row 1"), nullptr);
    // Rows scrolled out of the list, and the closed edit menu, are not shown.
    EXPECT_EQ(notes->find("AXCell", "Row 40"), nullptr);
    // Counts by label alone, since the menu item could appear under some other role than the one a
    // call of find would ask for.
    EXPECT_EQ(std::count_if(notes->elements.begin(), notes->elements.end(),
                            [](const auto& e) { return e.label == "Paste"; }),
              0);
    // One tree describes one app: an element with another pid would be a leftover of the home
    // screen.
    for (const auto& element : notes->elements)
        EXPECT_EQ(element.pid, notes->pid);

    // A long press in the field shows the edit menu, whose Paste item bears a runtime title.
    auto service = ServiceConnection::connect({});
    ASSERT_TRUE(service);
    ASSERT_TRUE(protocol::call<protocol::SetPasteboard>(**service, {iphone_, "WORLD"}, 5s));
    // The pasteboard was filled first, so that there is something to paste when the menu opens.
    tap(0.5, 0.133, 800ms);
    const auto menu = walk.read();
    ASSERT_TRUE(menu);
    char root[4096];
    ASSERT_EQ(client_->lvsim_device_runtime_root(device_, root, sizeof root), 1);
    // The menu may speak any language of the runtime, so the item is looked up by the titles found
    // in the runtime's files and not by the English word.
    const std::set<std::string> titles = pasteTitles(root);
    EXPECT_EQ(titles, (std::set<std::string>{"Paste", "Pegar"}));
    const auto paste = std::find_if(menu->elements.begin(), menu->elements.end(), [&](const auto& e) {
        // Labels are optional; the test for one has to come before it is dereferenced.
        return e.role == "AXStaticText" && e.label && titles.count(*e.label) == 1;
    });
    ASSERT_NE(paste, menu->elements.end());
    EXPECT_GT(paste->frame.y, field->frame.y);
    // Frames are in points and taps in fractions, so the centre is divided by the screen's size:
    // an item at x 100 with width 60 has its centre at 130, and 130 / 393 is 0.331.
    tap((paste->frame.x + paste->frame.width / 2) / 393, (paste->frame.y + paste->frame.height / 2) / 852);
    const auto pasted = walk.read();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->find("AXStaticText", "Paste"), nullptr);
    // Checked on its own first, because the next line dereferences the element.
    ASSERT_NE(pasted->find("AXTextField", "Note"), nullptr);
    // The field held no text before, so its value is exactly the pasted one.
    EXPECT_EQ(pasted->find("AXTextField", "Note")->value, "WORLD");

    // Turned a quarter, the frames are those of the landscape interface.
    ASSERT_EQ(run({kBin + "devicectl", "device", "orientation", "rotate", "--device", iphone_, "left", "-q"})
                  .status,
              0);
    const auto turned = walk.read();
    ASSERT_TRUE(turned);
    // Width and height have changed places: the tree follows the interface, although the surface
    // keeps its portrait size.
    EXPECT_EQ(turned->appFrame.width, 852);
    EXPECT_EQ(turned->appFrame.height, 393);
    const auto* wideField = turned->find("AXTextField", "Note");
    ASSERT_NE(wideField, nullptr);
    // `field` still points into `notes`, which is alive, so this compares the landscape frame with
    // the portrait one. The field has to grow with the screen and yet stay within its 852 points.
    EXPECT_GT(wideField->frame.width, field->frame.width);
    EXPECT_LE(wideField->frame.x + wideField->frame.width, 852);

    char data[4096];
    ASSERT_EQ(client_->lvsim_device_data_path(device_, data, sizeof data), 1);
    EXPECT_TRUE(std::filesystem::is_directory(data));
}

// File modes normally keep other users away from the socket. This test opens them on purpose, so
// that the service's own look at who is calling is what has to turn the stranger away.
TEST_F(SimulatorRuntime, TheServiceClosesOnAnotherUser) {
    // Only root can take on another user's id, so without it there is nothing to test here.
    LUMVANE_REQUIRE_SERVICE(::getuid() == 0, "root, to act as another user");
    // Open the way to the socket for everyone: only the service's own check is left.
    const std::string runFolder = folder_.path() + "/run";
    const std::string socket = runFolder + "/lumvane/simruntime.sock";
    for (const auto& path : {folder_.path(), runFolder, runFolder + "/lumvane"})
        ASSERT_EQ(::chmod(path.c_str(), 0711), 0);
    // Connecting to a Unix socket needs write permission on it, and the folders above need the
    // execute bit that 0711 gives to everyone.
    ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
    // Another program (not a fork of this threaded one) becomes the user "nobody" and asks.
    const char* script = R"(
import os, socket, sys
os.setgid(65534)
os.setuid(65534)
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.settimeout(5)
try:
    s.sendall(b'{"op":"list"}\n')
    print("answered" if s.recv(1) else "closed", end="")
except (ConnectionResetError, BrokenPipeError):
    print("closed", end="")
except socket.timeout:
    print("silent", end="")
)";
    // With -c, the next argument is the script's sys.argv[1], here the socket. The script gives up
    // its group before its user, as afterwards it would lack the right to. It prints "closed" for
    // an end of stream or a reset, and "answered" or "silent" otherwise, so a service that merely
    // hangs does not pass.
    const ToolRun stranger = run({"/usr/bin/python3", "-c", script, socket});
    EXPECT_EQ(stranger.output, "closed");
    for (const auto& path : {folder_.path(), runFolder, runFolder + "/lumvane"})
        ::chmod(path.c_str(), 0700);
    // The service's own user is still served.
    lvsim_device* served = client_->lvsim_device_find(nullptr, iphone_.c_str());
    // Turning the stranger away must not have harmed the service or its other connections.
    EXPECT_NE(served, nullptr);
    client_->lvsim_device_release(served);
}

// What the screen callbacks share with the test. The callbacks may run on the library's thread
// while the test waits on its own, so `seen` and `surface` are touched under the mutex.
struct Events {
    std::mutex mutex;
    std::deque<std::string> seen;
    // The surface last handed over, owned here. The next one replaces it, and the old one is then
    // released.
    lvsim_surface* surface = nullptr;
    // Kept beside the data because the callbacks are lambdas without captures: the context pointer
    // is the only thing they receive from the test.
    decltype(&::lvsim_surface_release) release = nullptr;
    // Locks by itself, so it must not be called with the mutex already held.
    bool has(const std::string& event) {
        std::scoped_lock lock(mutex);
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }
};

// The test's "queue" runs work at once, on the library's thread.
void runNow(void*, lvsim_work work, void* argument) {
    work(argument);
}

// Registers callbacks for a screen and provokes one event of each kind: a tap for a new frame, a
// turn for changed properties, and a reboot for new surfaces. After unregistering, the same tap
// must bring no call at all. `events` is a local that the library holds by address, so it has to
// outlive the registration.
TEST_F(SimulatorRuntime, ScreenCallbacksUntilUnregistered) {
    Events events;
    events.release = client_->lvsim_surface_release;
    lvsim_screen_callbacks callbacks{};
    // Without captures the lambda converts to a plain C function pointer, as the callback table
    // needs; the context comes back as the argument that was given at registration.
    callbacks.frame = [](void* c) {
        auto* e = static_cast<Events*>(c);
        std::scoped_lock lock(e->mutex);
        e->seen.push_back("frame");
    };
    callbacks.surfaces_changed = [](void* c, lvsim_surface* surface) {
        auto* e = static_cast<Events*>(c);
        std::scoped_lock lock(e->mutex);
        // The surface can be null, when the screen has none. The two cases get names of their own,
        // so that waiting for "surfaces" is satisfied by a real surface only.
        e->seen.push_back(surface != nullptr ? "surfaces" : "no surface");
        if (e->surface != nullptr)
            e->release(e->surface);
        // The callback receives ownership. The one held before has been released just above, so at
        // most one is held at a time, and the end of the test releases the last.
        e->surface = surface;
    };
    callbacks.properties_changed = [](void* c) {
        auto* e = static_cast<Events*>(c);
        std::scoped_lock lock(e->mutex);
        e->seen.push_back("properties");
    };
    // Names this registration; the same text ends it below.
    const char* uuid = "6F1C9B52-4E52-4B7D-9C7E-2A63B1D0A001";
    ASSERT_EQ(
        client_->lvsim_screen_register_callbacks(device_, 1, uuid, runNow, nullptr, &callbacks, &events), 1);
    tap(0.373, 0.105);
    EXPECT_TRUE(waitFor([&] { return events.has("frame"); }));
    ASSERT_EQ(
        run({kBin + "devicectl", "device", "orientation", "rotate", "--device", iphone_, "left"}).status, 0);
    EXPECT_TRUE(waitFor([&] { return events.has("properties"); }));
    // The screen of a device that boots again is a new one. The callbacks stay registered across
    // the shutdown and have to report its surface without being registered afresh.
    ASSERT_EQ(run({kBin + "simctl", "shutdown", iphone_}).status, 0);
    ASSERT_EQ(run({kBin + "simctl", "boot", iphone_}).status, 0);
    EXPECT_TRUE(waitFor([&] { return events.has("surfaces"); }));
    client_->lvsim_screen_unregister_callbacks(device_, 1, uuid);
    {
        // Events from before the unregistering are dropped. The block gives the mutex back before
        // the tap, since a stray callback would otherwise wait on it instead of being recorded.
        std::scoped_lock lock(events.mutex);
        events.seen.clear();
    }
    // The digitizer of the fixture dates from before the reboot. A new one is fetched for the last
    // tap and stays in digitizer_, where TearDown releases it.
    client_->lvsim_hid_part_release(digitizer_);
    digitizer_ = client_->lvsim_hid_get_implementation(iphone_.c_str(), LVSIM_CAPABILITY_DIGITIZER);
    tap(0.373, 0.105);
    // Absence cannot be waited for, so a late callback gets 300 ms to show itself.
    std::this_thread::sleep_for(300ms);
    std::scoped_lock lock(events.mutex);
    EXPECT_TRUE(events.seen.empty());
    if (events.surface != nullptr)
        events.release(events.surface);
}

TEST_F(SimulatorRuntime, SpawnRunsInsideTheDeviceAndLogStreamShowsTouches) {
    ::setenv("SIMCTL_CHILD_GREETING", "hello", 1);
    // A variable with the prefix SIMCTL_CHILD_ reaches the program without the prefix. The
    // prefixed name is not passed on: its place in the echo is empty, and the unquoted expansion
    // vanishes, which leaves the identifier and "hello". The program's exit status 3 becomes that
    // of simctl.
    const ToolRun spawned = run({kBin + "simctl", "spawn", iphone_, "/bin/sh", "-c",
                                 "echo $LUMVANE_SIMULATOR_UDID $GREETING $SIMCTL_CHILD_GREETING; exit 3"});
    ::unsetenv("SIMCTL_CHILD_GREETING");
    EXPECT_EQ(spawned.status, 3);
    EXPECT_EQ(spawned.output, iphone_ + " hello\n");

    int output = -1;
    // The stream runs on until it is interrupted, so it is started without waiting, and the test
    // keeps its pid and its output.
    const pid_t stream =
        start({kBin + "simctl", "spawn", iphone_, "log", "stream", "--style", "ndjson", "--level", "debug",
               "--predicate", R"(process == "backboardd" AND category == "TouchEvents")"},
              output);
    ASSERT_GT(stream, 0);
    std::string lines;
    // The stream subscribes after it starts; touch until its first record shows.
    ASSERT_TRUE(waitFor(
        [&] {
            // The tap is repeated in each round, because a touch made before the stream has
            // subscribed leaves no record in it.
            tap(0.9, 0.9);
            readAvailable(output, lines);
            // "; up;" belongs to the lifting of the finger. Once it has shown, the record of the
            // press has been read as well.
            return lines.find("; up;") != std::string::npos;
        },
        10000ms));
    // The ndjson style puts one JSON object on each line, so the text up to the first line break
    // parses by itself.
    const Json record = Json::parse(lines.substr(0, lines.find('\n')));
    EXPECT_EQ(record["process"], "backboardd");
    EXPECT_EQ(record["category"], "TouchEvents");
    EXPECT_NE(record["eventMessage"].get<std::string>().find("Digitizer token:"), std::string::npos);
    ::kill(stream, SIGINT);
    // An interrupt is the normal way to end a stream. It must exit with 0, not with the 130 of a
    // program killed by SIGINT.
    EXPECT_EQ(testing::waitForExit(stream), 0);
    ::close(output);
}

// A caller that gives up on simctl kills its process group. The program that simctl spawned has to
// be in that group too, or it would sleep on after the tool is gone.
TEST_F(SimulatorRuntime, KilledToolLeavesNoProcessBehind) {
    int output = -1;
    const pid_t tool = start({kBin + "simctl", "spawn", iphone_, "/bin/sleep", "60"}, output);
    ASSERT_GT(tool, 0);
    // Two members: the tool and the sleep it spawned. Waiting for both makes sure that the kill
    // does not come before the second exists.
    ASSERT_TRUE(waitFor([&] { return livingMembers(tool) == 2; }));
    ::kill(-tool, SIGKILL);
    // Killed by signal 9, so the status is 128 + 9 = 137.
    EXPECT_EQ(testing::waitForExit(tool), 128 + SIGKILL);
    // Nobody here reaps the spawned program, so it may stay behind as a zombie; livingMembers
    // leaves those out.
    EXPECT_TRUE(waitFor([&] { return livingMembers(tool) == 0; }));
    ::close(output);
}

const std::string kSampleApps = kRoot + "/Library/Developer/SampleApps/";
// The identifiers of the two sample apps. Jotter has a text field and writes to the console,
// Bulletin shows the notifications it is sent.
const std::string kJotter = "com.lumvane.sample.jotter";
const std::string kBulletin = "com.lumvane.sample.bulletin";

// Runs simctl with `arguments` through a shell, so that standard input, the environment and the
// merged standard error are as the caller's command line puts them.
ToolRun simctlShell(const std::string& commandLine) {
    // The redirection is made by the shell itself before the command line runs, so it covers each
    // command of a pipeline. The command line is taken as shell text: callers have to quote paths
    // and payloads.
    return run({"/bin/sh", "-c", "exec 2>&1; " + commandLine});
}

// The pid that `launchctl list` shows for an app, or "" when it lists none.
std::string listedPid(const std::string& listing, const std::string& identifier) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The tab before the label and the "[" after the identifier pin both ends: an app whose
        // identifier merely starts with the wanted one does not match. The pid is the text before
        // the first tab.
        if (line.find("\tUIKitApplication:" + identifier + "[") != std::string::npos)
            return line.substr(0, line.find('\t'));
    }
    return "";
}

// The listing entry of an app: its keys and texts; empty when the listing lacks it.
std::map<std::string, std::string> listedApp(const std::string& plistText, const std::string& identifier) {
    // Copies the entry into ordinary strings, so the plist can be freed before the result is used.
    std::map<std::string, std::string> keys;
    plist_t root = nullptr;
    plist_from_memory(plistText.data(), static_cast<uint32_t>(plistText.size()), &root);
    plist_t entry = root != nullptr ? plist_dict_get_item(root, identifier.c_str()) : nullptr;
    plist_dict_iter iter = nullptr;
    if (entry != nullptr)
        plist_dict_new_iter(entry, &iter);
    // Ends at once when there is no entry and so no iterator, and otherwise when the iterator runs
    // out and leaves the key null.
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        if (iter == nullptr)
            break;
        plist_dict_next_item(entry, iter, &key, &value);
        if (key == nullptr)
            break;
        char* text = nullptr;
        if (plist_get_node_type(value) == PLIST_STRING)
            plist_get_string_val(value, &text);
        // A value that is no text is kept with an empty one, so its key still shows that it was
        // listed.
        keys[key] = text != nullptr ? text : "";
        // libplist hands out the key and the text as copies to be freed by the caller. `value` and
        // `entry` belong to `root` and go with it.
        std::free(text);
        std::free(key);
    }
    std::free(iter);
    plist_free(root);
    return keys;
}

// One app from install to uninstall, with each step seen from a second side: the listing against
// the files on disk, the launch against the log, the accessibility tree and the process list, and
// the uninstall against the folder that must be gone.
TEST_F(SimulatorRuntime, AnInstalledAppLivesFromInstallToUninstall) {
    const std::string simctl = kBin + "simctl";
    int output = -1;
    // Started before the app exists: the predicate goes by the bundle's folder name inside the
    // path, which is known although the full path is not.
    const pid_t stream = start(
        {simctl, "spawn", iphone_, "log", "stream", "--style", "ndjson", "--level", "debug", "--predicate",
         R"(processImagePath CONTAINS "/Jotter.app/" AND senderImagePath CONTAINS "/Jotter.app/")"},
        output);
    ASSERT_GT(stream, 0);
    ASSERT_EQ(run({simctl, "install", iphone_, kSampleApps + "Jotter.app"}).status, 0);
    const auto listed = listedApp(run({simctl, "listapps", iphone_}).output, kJotter);
    EXPECT_EQ(listed.at("ApplicationType"), "User");
    EXPECT_EQ(listed.at("CFBundleIdentifier"), kJotter);
    EXPECT_EQ(listed.at("CFBundleDisplayName"), "Jotter");
    EXPECT_EQ(listed.at("CFBundleShortVersionString"), "1.4");
    EXPECT_EQ(listed.at("CFBundleVersion"), "14");
    // The installed copy inside the device, not the sample it was made from. The path is kept,
    // since after the uninstall it is the only way to look for leftovers.
    const std::filesystem::path bundle = listed.at("Path");
    EXPECT_EQ(bundle.filename(), "Jotter.app");
    EXPECT_TRUE(std::filesystem::is_regular_file(bundle / "main.qml"));
    EXPECT_EQ(
        listedApp(run({simctl, "listapps", iphone_}).output, "com.apple.mobilenotes").at("ApplicationType"),
        "System");
    EXPECT_EQ(run({simctl, "get_app_container", iphone_, kJotter}).output, bundle.string() + "\n");
    const std::string data = run({simctl, "get_app_container", iphone_, kJotter, "data"}).output;
    // The path is printed with a line break, which has to go before it can be used.
    EXPECT_TRUE(std::filesystem::is_directory(data.substr(0, data.size() - 1)));

    // Started in a time zone and language of its own, what its QML writes to the console is the
    // app's own record. The stream subscribes after it starts: start the app until a record shows.
    ToolRun launched;
    std::string lines;
    ASSERT_TRUE(waitFor([&] {
        // Each round starts the app anew: without --terminate-running-process the running app
        // would stay and write its first line no second time. `launched` keeps the result of the
        // last round, whose pid is compared further down.
        launched =
            simctlShell("SIMCTL_CHILD_TZ=Europe/Paris '" + simctl + "' launch --terminate-running-process " +
                        iphone_ + " " + kJotter + " -AppleLanguages '(fr)' -AppleLocale fr");
        readAvailable(output, lines);
        return lines.find("Jotter started in time zone Europe/Paris") != std::string::npos;
    }));
    ASSERT_EQ(launched.status, 0) << launched.output;
    // The found text may stand in a later line of what was read. The record is cut out from just
    // after the line break before it, or from 0 when there is none, up to the next one: with a
    // break at 39 and the text at 70, the line starts at 40.
    const auto started = lines.find("Jotter started");
    const auto lineStart =
        lines.rfind('\n', started) == std::string::npos ? 0 : lines.rfind('\n', started) + 1;
    const Json record = Json::parse(lines.substr(lineStart, lines.find('\n', started) - lineStart));
    EXPECT_EQ(record["messageType"], "Default");
    EXPECT_EQ(record["process"], "Jotter");
    // The path and process name are those of the app, although its QML is run by the service.
    EXPECT_EQ(record["processImagePath"], (bundle / "Jotter").string());
    EXPECT_EQ(record["timestamp"].get<std::string>().size(), 31u);

    // It is in front, shows its zone, and has the process id the process list shows.
    AccessibilityWalk walk(*client_, device_);
    const auto tree = walk.read();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->appName, "Jotter");
    EXPECT_NE(tree->find("AXStaticText", "Time zone: Europe/Paris"), nullptr);
    const std::string processes = run({simctl, "spawn", iphone_, "launchctl", "list"}).output;
    EXPECT_EQ(processes.substr(0, processes.find('\n')), "PID\tStatus\tLabel");
    // The same process id has to come from three sides: the accessibility tree, launchctl inside
    // the device, and the line "identifier: pid" that launch printed.
    EXPECT_EQ(listedPid(processes, kJotter), std::to_string(tree->pid));
    EXPECT_EQ(launched.output, kJotter + ": " + std::to_string(tree->pid) + "\n");
    ::kill(stream, SIGINT);
    EXPECT_EQ(testing::waitForExit(stream), 0);
    ::close(output);

    ASSERT_EQ(run({simctl, "terminate", iphone_, kJotter}).status, 0);
    // A terminated app disappears from the process list, and the walk below finds the home screen
    // in front again.
    EXPECT_EQ(listedPid(run({simctl, "spawn", iphone_, "launchctl", "list"}).output, kJotter), "");
    // The home screen shows it, and a tap on its icon starts it again.
    const auto home = walk.read();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->appName, "SpringBoard");
    const auto* icon = home->find("AXButton", "Jotter");
    ASSERT_NE(icon, nullptr);
    // The icon's place depends on how many apps there are, so it is taken from the tree. Dividing
    // by the app frame turns its centre into the fractions that tap expects.
    tap((icon->frame.x + icon->frame.width / 2) / home->appFrame.width,
        (icon->frame.y + icon->frame.height / 2) / home->appFrame.height);
    EXPECT_EQ(walk.read()->appName, "Jotter");
    EXPECT_NE(listedPid(run({simctl, "spawn", iphone_, "launchctl", "list"}).output, kJotter), "");
    ASSERT_EQ(run({simctl, "terminate", iphone_, kJotter}).status, 0);
    // Nothing runs any more, so the second terminate fails. The same holds for uninstall and
    // launch once the app is gone.
    EXPECT_EQ(run({simctl, "terminate", iphone_, kJotter}).status, 1);
    ASSERT_EQ(run({simctl, "uninstall", iphone_, kJotter}).status, 0);
    EXPECT_TRUE(listedApp(run({simctl, "listapps", iphone_}).output, kJotter).empty());
    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_EQ(run({simctl, "uninstall", iphone_, kJotter}).status, 1);
    EXPECT_EQ(run({simctl, "launch", iphone_, kJotter}).status, 1);
}

// Each refusal is told apart by its exit status, and each refused command has an accepted
// neighbour where there is one, so a tool that refuses everything would fail as well.
TEST_F(SimulatorRuntime, AppCommandsRefuseWhatTheyCannotDo) {
    const std::string simctl = kBin + "simctl";
    // Named like an app but empty: without an Info.plist there is nothing to install.
    const std::string notAnApp = folder_.path() + "/Plain.app";
    std::filesystem::create_directories(notAnApp);
    // An app that claims the identifier of one of the device's own.
    const std::string impostor = folder_.path() + "/Notes.app";
    std::filesystem::create_directories(impostor);
    std::ofstream(impostor + "/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CFBundleIdentifier</key>)"
           R"(<string>com.apple.mobilenotes</string></dict></plist>)";
    // Apps here are QML run by the service: one that would load a plugin is refused.
    const std::string plugged = folder_.path() + "/Plugged.app";
    // A complete, working app with a single line added, so the plugin is the only reason to refuse
    // it.
    std::filesystem::copy(kSampleApps + "Jotter.app", plugged, std::filesystem::copy_options::recursive);
    std::ofstream(plugged + "/qmldir") << "module plugged\nplugin evil\n";
    // The content is no picture at all and the ending is in capitals. It is to be accepted all the
    // same and stored as IMG_0001.jpg, while the text file is refused.
    const std::string photo = folder_.path() + "/beach.JPG";
    const std::string text = folder_.path() + "/notes.txt";
    std::ofstream(photo) << "jpeg";
    std::ofstream(text) << "text";
    // The privacy and container cases below need an app that is installed.
    ASSERT_EQ(run({simctl, "install", iphone_, kSampleApps + "Jotter.app"}).status, 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // 64 stands for a command line that is wrong in itself, such as a grant without an app or a
    // container kind that does not exist. 1 stands for a well-formed command that cannot be
    // carried out, such as an unknown service name or a system app to uninstall.
    const Case cases[] = {
        {{"install", iphone_, notAnApp}, 1},
        {{"install", iphone_, impostor}, 1},
        {{"install", iphone_, plugged}, 1},
        {{"uninstall", iphone_, "com.apple.mobilenotes"}, 1},
        {{"install", iphone_, folder_.path()}, 1},
        {{"launch", iphone_, "com.example.missing"}, 1},
        {{"privacy", iphone_, "grant", "camera-roll", kJotter}, 1},
        {{"privacy", iphone_, "allow", "photos", kJotter}, 1},
        {{"privacy", iphone_, "grant", "photos", kJotter}, 0},
        {{"privacy", iphone_, "reset", "all", kJotter}, 0},
        {{"privacy", iphone_, "grant", "photos"}, 64},
        {{"get_app_container", iphone_, kJotter, "groups"}, 0},
        {{"get_app_container", iphone_, kJotter, "cache"}, 64},
        {{"addmedia", iphone_, photo}, 0},
        {{"addmedia", iphone_, text}, 1},
        {{"launch", "--wait-for-debugger", iphone_, kJotter}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        std::vector<std::string> argv = {simctl};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(run(argv).status, c.status);
    }
    char data[4096];
    ASSERT_EQ(client_->lvsim_device_data_path(device_, data, sizeof data), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(data) + "/Media/DCIM/100APPLE/IMG_0001.jpg"));
    // A bundle that gained a plugin after it was installed does not start either.
    const std::string bundle = run({simctl, "get_app_container", iphone_, kJotter}).output;
    // The file is written straight into the installed bundle, past the check made by install.
    // Launch therefore has to look for plugins itself.
    std::ofstream(bundle.substr(0, bundle.size() - 1) + "/qmldir") << "module jotter\nplugin evil\n";
    EXPECT_EQ(run({simctl, "launch", iphone_, kJotter}).status, 1);
}

// The same push is sent without permission, with it, and after it was taken back. The app's own
// text shows whether it arrived, so the exit status is not the only witness.
TEST_F(SimulatorRuntime, PushReachesTheAppOnlyWithItsPermission) {
    const std::string simctl = kBin + "simctl";
    ASSERT_EQ(run({simctl, "install", iphone_, kSampleApps + "Bulletin.app"}).status, 0);
    ASSERT_EQ(run({simctl, "launch", iphone_, kBulletin}).status, 0);
    // The payload goes in on standard input, which the closing "-" asks for. printf with '%s'
    // passes the JSON through untouched, and the single quotes keep the shell away from its double
    // quotes.
    const std::string push =
        "printf '%s' '{\"aps\":{\"alert\":{\"title\":\"Hello\",\"body\":\"There\"}}}' | '" + simctl +
        "' push " + iphone_ + " " + kBulletin + " -";
    AccessibilityWalk walk(*client_, device_);
    const ToolRun refused = simctlShell(push);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("not authorized"), std::string::npos);
    // The refused push must not have reached the app, which is running and in front.
    EXPECT_NE(walk.read()->find("AXStaticText", "No notifications yet"), nullptr);

    ASSERT_EQ(run({simctl, "privacy", iphone_, "grant", "notifications", kBulletin}).status, 0);
    const ToolRun pushed = simctlShell(push);
    EXPECT_EQ(pushed.status, 0) << pushed.output;
    const auto shown = walk.read();
    ASSERT_TRUE(shown);
    // The app joins title and body of the alert into one text, and its placeholder has to give
    // way.
    EXPECT_NE(shown->find("AXStaticText", "Hello, There"), nullptr);
    EXPECT_EQ(shown->find("AXStaticText", "No notifications yet"), nullptr);

    // Reset, the permission is gone again.
    ASSERT_EQ(run({simctl, "privacy", iphone_, "reset", "all", kBulletin}).status, 0);
    EXPECT_NE(simctlShell(push).output.find("not authorized"), std::string::npos);
    EXPECT_NE(
        simctlShell("echo 'not json' | '" + simctl + "' push " + iphone_ + " " + kBulletin + " -").status, 0);
}

// Types the same field through two keyboard layouts. The key events carry only usage codes, so the
// letters that appear show which layout the device applied.
TEST_F(SimulatorRuntime, KeysTypeThroughTheLayoutTheDevicePrefers) {
    const std::string simctl = kBin + "simctl";
    ASSERT_EQ(run({simctl, "install", iphone_, kSampleApps + "Jotter.app"}).status, 0);
    ASSERT_EQ(run({simctl, "launch", iphone_, kJotter}).status, 0);
    auto keyboard = client_->lvsim_hid_get_implementation(iphone_.c_str(), LVSIM_CAPABILITY_KEYBOARD);
    ASSERT_NE(keyboard, nullptr);
    AccessibilityWalk walk(*client_, device_);
    // Reads the tree afresh for each tap and aims at the centre of the element, so the test does
    // not depend on where the app places its controls.
    const auto tapOn = [&](const char* role, const char* label) {
        const auto tree = walk.read();
        ASSERT_TRUE(tree);
        const auto* element = tree->find(role, label);
        ASSERT_NE(element, nullptr) << label;
        tap((element->frame.x + element->frame.width / 2) / tree->appFrame.width,
            (element->frame.y + element->frame.height / 2) / tree->appFrame.height);
    };
    // The same two codes that the key usage test knows as Shift and Option.
    constexpr std::uint16_t kShift = 0xE1;
    constexpr std::uint16_t kOption = 0xE2;
    // Each stroke: its modifier (0 for none) and key.
    using Strokes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    // Empties and focuses the field, sends the strokes and reads back what it holds. A modifier is
    // held around its key: down before it, up after it. In the U.S. strokes, option with 0x08
    // types nothing yet, the plain 0x08 after it turns the waiting accent into é, and shift with
    // 0x1C gives Y.
    const auto typed = [&](const Strokes& strokes) -> std::optional<std::string> {
        tapOn("AXButton", "Clear");
        tapOn("AXTextField", "Note");
        for (const auto& [modifier, usage] : strokes) {
            if (modifier != 0)
                client_->lvsim_keyboard_send(keyboard, modifier, LVSIM_STATE_DOWN);
            client_->lvsim_keyboard_send(keyboard, usage, LVSIM_STATE_DOWN);
            client_->lvsim_keyboard_send(keyboard, usage, LVSIM_STATE_UP);
            if (modifier != 0)
                client_->lvsim_keyboard_send(keyboard, modifier, LVSIM_STATE_UP);
        }
        client_->lvsim_hid_send_barrier(keyboard);
        const auto tree = walk.read();
        const auto* field = tree ? tree->find("AXTextField", "Note") : nullptr;
        // A tree that could not be read or a missing field gives no value, which fails the
        // comparison instead of crashing the test.
        return field != nullptr ? field->value : std::nullopt;
    };
    // U.S.: option-e is the acute accent waiting for its letter.
    EXPECT_EQ(typed({{0, 0x0B}, {0, 0x0C}, {kOption, 0x08}, {0, 0x08}, {kShift, 0x1C}}), "hiéY");
    char data[4096];
    ASSERT_EQ(client_->lvsim_device_data_path(device_, data, sizeof data), 1);
    // Written into the device's files with no reboot or new launch after it, so the next strokes
    // have to find the new preference by themselves. Under it 0x1C, which typed Y before, gives z,
    // and 0x2E is the key that waits for a letter.
    ASSERT_TRUE(keyboard::writeKeyboardPreferences(data, "de_DE@sw=QWERTZ;hw=German", "de_DE"));
    // German: y and z change places, the acute key waits for its letter, and ü has a key.
    EXPECT_EQ(typed({{0, 0x1C}, {0, 0x1D}, {0, 0x2E}, {0, 0x08}, {0, 0x2F}}), "zyéü");
    client_->lvsim_hid_part_release(keyboard);
}

// Writes, exports, deletes and lists preferences through the spawned defaults tool. The export is
// read with libplist, because the type of each value matters and not just its text.
TEST_F(SimulatorRuntime, DefaultsOfAnAppAndItsGroupsRoundTrip) {
    const std::string simctl = kBin + "simctl";
    ASSERT_EQ(run({simctl, "install", iphone_, kSampleApps + "Jotter.app"}).status, 0);
    // Runs defaults on the container of the sample app. The arguments are taken one by one without
    // a shell, so a key like "-flag" arrives as written.
    const auto defaults = [&](std::vector<std::string> arguments) {
        std::vector<std::string> argv = {simctl, "spawn", iphone_, "defaults", "-container", kJotter};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv);
    };
    // Keys are positional: one may begin with "-".
    struct Write {
        std::string key;
        std::string type;
        std::string value;
        int status;
    };
    // The refused ones have a value that does not fit its type: 4.5 is no integer, 1e999 is beyond
    // what a double holds, and "perhaps" is no boolean. "YES" is accepted as one.
    const Write writes[] = {
        {"-flag", "-bool", "YES", 0},     {"count", "-int", "-42", 0},  {"ratio", "-float", "1.5", 0},
        {"name", "-string", "Ann", 0},    {"count2", "-int", "4.5", 1}, {"ratio2", "-float", "1e999", 1},
        {"maybe", "-bool", "perhaps", 1},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.key);
        EXPECT_EQ(defaults({"write", kJotter, w.key, w.type, w.value}).status, w.status);
    }
    // A second domain in the same container, so the listing has to separate two names.
    ASSERT_EQ(defaults({"write", "com.example.other", "k", "-string", "v"}).status, 0);
    EXPECT_EQ(defaults({"domains"}).output, "com.example.other, " + kJotter + "\n");
    const ToolRun exported = defaults({"export", kJotter, "-"});
    ASSERT_EQ(exported.status, 0);
    plist_t root = nullptr;
    plist_from_memory(exported.output.data(), static_cast<uint32_t>(exported.output.size()), &root);
    ASSERT_NE(root, nullptr);
    // Four keys, as many as there were accepted writes: a refused write must leave no key behind.
    EXPECT_EQ(plist_dict_get_size(root), 4u);
    uint8_t flag = 0;
    plist_get_bool_val(plist_dict_get_item(root, "-flag"), &flag);
    EXPECT_EQ(flag, 1);
    uint64_t count = 0;
    plist_get_uint_val(plist_dict_get_item(root, "count"), &count);
    // The unsigned getter delivers a negative number as its 64-bit pattern, 2^64 - 42 here. The
    // cast turns it back into -42.
    EXPECT_EQ(static_cast<int64_t>(count), -42);
    double ratio = 0;
    plist_get_real_val(plist_dict_get_item(root, "ratio"), &ratio);
    EXPECT_EQ(ratio, 1.5);
    plist_free(root);

    EXPECT_EQ(defaults({"delete", kJotter, "-flag"}).status, 0);
    // The export shows that the key is really gone, and deleting it once more is an error.
    EXPECT_EQ(defaults({"export", kJotter, "-"}).output.find("-flag"), std::string::npos);
    EXPECT_EQ(defaults({"delete", kJotter, "-flag"}).status, 1);
    // A domain becomes a file name in the preferences folder. One with a path in it could reach
    // outside that folder, so it is turned down as a wrong command line.
    EXPECT_EQ(defaults({"write", "../escape", "k", "-string", "v"}).status, 64);
    // A domain nobody wrote exports as empty.
    EXPECT_NE(defaults({"export", "com.example.never", "-"}).output.find("<dict/>"), std::string::npos);
    EXPECT_EQ(
        run({simctl, "spawn", iphone_, "defaults", "-container", "com.example.nobody", "domains"}).status, 1);

    // The data container holds the files the app reads.
    const std::string data = run({simctl, "get_app_container", iphone_, kJotter, "data"}).output;
    // The domain is kept as a file of its own name inside the app's data container, the line break
    // of the printed path taken off first.
    EXPECT_TRUE(std::filesystem::is_regular_file(data.substr(0, data.size() - 1) + "/Library/Preferences/" +
                                                 kJotter + ".plist"));
}

// Each setting is read, set and read again through simctl. The cases run in order on one device,
// so a read expects what the set before it left, and moving a line changes the meaning of those
// after it.
TEST_F(SimulatorRuntime, SettingsReadBackAsTheyWereSet) {
    const std::string simctl = kBin + "simctl";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    // Three statuses are expected: 0 when done, 1 for a value that is out of range, as latitude 91
    // is beyond 90, and 64 when an argument is missing. Incrementing the largest content size
    // succeeds and leaves it where it is. An operator name set to empty is an override too and is
    // listed with nothing after it.
    const Case cases[] = {
        {{"ui", iphone_, "appearance"}, 0, "light\n"},
        {{"ui", iphone_, "appearance", "dark"}, 0, ""},
        {{"ui", iphone_, "appearance"}, 0, "dark\n"},
        {{"ui", iphone_, "appearance", "dim"}, 1, ""},
        {{"ui", iphone_, "increase_contrast", "enabled"}, 0, ""},
        {{"ui", iphone_, "increase_contrast"}, 0, "enabled\n"},
        {{"ui", iphone_, "content_size"}, 0, "large\n"},
        {{"ui", iphone_, "content_size", "increment"}, 0, ""},
        {{"ui", iphone_, "content_size"}, 0, "extra-large\n"},
        {{"ui", iphone_, "content_size", "accessibility-extra-extra-extra-large"}, 0, ""},
        {{"ui", iphone_, "content_size", "increment"}, 0, ""},
        {{"ui", iphone_, "content_size"}, 0, "accessibility-extra-extra-extra-large\n"},
        {{"ui", iphone_, "content_size", "huge"}, 1, ""},
        {{"status_bar", iphone_, "list"},
         0,
         "Current Status Bar Overrides:\n==============================\n"},
        {{"status_bar", iphone_, "override", "--time", "9:41", "--operatorName", "", "--batteryLevel", "100"},
         0,
         ""},
        {{"status_bar", iphone_, "list"},
         0,
         "Current Status Bar Overrides:\n==============================\nTime: 9:41\nOperator Name: \n"
         "Battery Level: 100\n"},
        {{"status_bar", iphone_, "override", "--wifiBars", "7"}, 1, ""},
        {{"status_bar", iphone_, "override", "--time"}, 64, ""},
        {{"status_bar", iphone_, "clear"}, 0, ""},
        {{"status_bar", iphone_, "list"},
         0,
         "Current Status Bar Overrides:\n==============================\n"},
        {{"location", iphone_, "set", "48.0,2.3522"}, 0, ""},
        {{"location", iphone_, "set", "91,2"}, 1, ""},
        {{"location", iphone_, "set", "48.0"}, 64, ""},
        {{"openurl", iphone_, "https://example.com/a?b=c"}, 0, ""},
        {{"openurl", iphone_, "maps://here"}, 0, ""},
        {{"openurl", iphone_, "no scheme"}, 1, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {simctl};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Each case has at least three arguments; the fourth is added only where there is one.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[2] +
                     (c.arguments.size() > 3 ? " " + c.arguments[3] : ""));
        const ToolRun ran = run(argv);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.output, c.output);
    }
    // The http address is shown in the browser, which is in front.
    AccessibilityWalk walk(*client_, device_);
    const auto tree = walk.read();
    ASSERT_TRUE(tree);
    // Two more addresses were tried after this one. The maps address was accepted and the last
    // refused, and neither took the browser's page away.
    EXPECT_EQ(tree->appName, "Browser");
    EXPECT_NE(tree->find("AXStaticText", "https://example.com/a?b=c"), nullptr);
    // What was set outlives a new boot.
    ASSERT_EQ(run({simctl, "shutdown", iphone_}).status, 0);
    ASSERT_EQ(run({simctl, "boot", iphone_}).status, 0);
    // The device was shut down and booted, so the value must have been kept outside the running
    // device.
    EXPECT_EQ(run({simctl, "ui", iphone_, "appearance"}).output, "dark\n");
}

// A program spawned in the device shares the pasteboard with the device's own tools. The helper
// program sets and reads it from inside, and simctl pbpaste looks at it from outside.
TEST_F(SimulatorRuntime, ASpawnedProgramReachesTheDevicesPasteboard) {
    const std::string simctl = kBin + "simctl";
    const std::string simpaste = LUMVANE_TEST_SIMPASTE;
    // Runs the helper in the device with `input` on its standard input. The input stands between
    // single quotes in a shell line, so it must not contain one. Without an input the helper reads
    // an empty stream.
    const auto spawned = [&](const std::string& arguments, const std::string& input = "") {
        return simctlShell("printf '%s' '" + input + "' | '" + simctl + "' spawn " + iphone_ + " '" +
                           simpaste + "' " + arguments);
    };
    // The change counter, by which programs notice that the pasteboard was written. Output that is
    // no number makes stoull throw, which fails the test.
    const auto count = [&] { return std::stoull(spawned("count").output); };
    ASSERT_EQ(spawned("set", "Grüße").status, 0);
    const ToolRun pasted = run({simctl, "pbpaste", iphone_});
    EXPECT_EQ(pasted.status, 0);
    EXPECT_EQ(pasted.output, "Grüße");
    // One text is offered under four type names, so a reader can ask for the one it knows.
    EXPECT_EQ(spawned("types").output,
              "public.plain-text\npublic.text\npublic.utf16-plain-text\npublic.utf8-plain-text\n");
    // Setting the same text again is a change too.
    const auto before = count();
    ASSERT_EQ(spawned("set", "Grüße").status, 0);
    // Exactly one more: each set counts once, even with the same content, and asking for the count
    // adds nothing.
    EXPECT_EQ(count(), before + 1);
    // An image only: its type, and no text to paste.
    ASSERT_EQ(spawned("set-data public.png", "PNG").status, 0);
    EXPECT_EQ(spawned("types").output, "public.png\n");
    EXPECT_EQ(run({simctl, "pbpaste", iphone_}).status, 1);
    // These two bytes are not valid UTF-8, so they cannot be taken as UTF-8 text.
    EXPECT_NE(spawned("set-data public.utf8-plain-text", "\xff\xfe").status, 0);
    ASSERT_EQ(spawned("clear").status, 0);
    // A cleared pasteboard has no types, and pasting from it fails like pasting from one that
    // holds only an image.
    EXPECT_EQ(spawned("types").output, "");
    EXPECT_EQ(run({simctl, "pbpaste", iphone_}).status, 1);
    // Outside a device there is no pasteboard to reach.
    EXPECT_EQ(run({simpaste, "types"}).status, 1);
}

// A listening socket at the runtime's path that takes connections and never answers.
class StuckRuntime : public ::testing::Test {
  protected:
    // Sets up the folder in which clients look for the socket and puts a listener there in place
    // of the service. With a listener present a client connects and gets no reason to start a
    // service of its own.
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
        ::mkdir((folder_.path() + "/lumvane").c_str(), 0700);
        socketPath_ = folder_.path() + "/lumvane/simruntime.sock";
        listener_ = listenAt(socketPath_);
        ASSERT_GE(listener_, 0);
    }
    void TearDown() override { ::close(listener_); }

    // Creates a listening Unix socket at the path, or gives -1. No one has to call accept for a
    // client to connect: the kernel completes up to 16 waiting connections by itself, so the
    // clients get as far as sending and then wait for a reply.
    static int listenAt(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 16) != 0)
            return -1;
        return fd;
    }

    testing::TempFolder folder_;
    std::string socketPath_;
    // -1 when there is no listener to close.
    int listener_ = -1;
};

TEST_F(StuckRuntime, ClientCallsFailAtTheirDeadlineWithoutWaitingForEachOther) {
    // One client library for the three threads, so a lock that it held during a call would show in
    // the total time.
    Client client(kRoot + kClient);
    ASSERT_EQ(client.missing, 0);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    std::atomic<int> found{0};
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            // The service never replies, so the call can only end by its own deadline, and then it
            // has to report no device.
            lvsim_device* device = client.lvsim_device_find(nullptr, "6F1C9B52-4E52-4B7D-9C7E-2A63B1D0A001");
            found += device != nullptr ? 1 : 0;
        });
    }
    for (auto& caller : callers)
        caller.join();
    const auto waited = std::chrono::steady_clock::now() - started;
    // Compared after the threads were joined, so the counter is final.
    EXPECT_EQ(found, 0);
    // Each call gives up after 5 s; one behind another would take three times as long.
    EXPECT_GE(waited, 4s);
    EXPECT_LT(waited, 9s);
}

// The client's side of the check between users. First the folder of the socket belongs to someone
// else, then the folder is in order but the process behind the socket is another user's.
TEST_F(StuckRuntime, NeitherEndTalksToAnotherUser) {
    LUMVANE_REQUIRE_SERVICE(::getuid() == 0, "root, to act as another user");
    constexpr uid_t kNobody = 65534;
    // A socket folder that another user owns is refused before anything in it is used.
    ASSERT_EQ(::chown((folder_.path() + "/lumvane").c_str(), kNobody, kNobody), 0);
    auto refused = ServiceConnection::connect({});
    ASSERT_FALSE(refused);
    // The message tells that the folder was the reason, and not a socket that failed to answer.
    EXPECT_NE(refused.error().find("belongs to another user"), std::string::npos);
    ASSERT_EQ(::chown((folder_.path() + "/lumvane").c_str(), 0, 0), 0);

    // A service of another user, at the right path, is not talked to.
    ::close(listener_);
    ::unlink(socketPath_.c_str());
    ::chmod(folder_.path().c_str(), 0777);
    ::chmod((folder_.path() + "/lumvane").c_str(), 0777);
    // Through this pipe the child tells when it listens. Without it the client could connect
    // before the socket exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A process of its own is needed, as what counts is the user of the process that listens, not
    // who owns the file.
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        // The group goes first: once the user is given up, the process no longer has the right to
        // change its group.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        const int fd = listenAt(socketPath_);
        ::chmod(socketPath_.c_str(), 0777);
        (void)::write(ready[1], fd >= 0 ? "x" : "f", 1);
        // Answers each connection with a reply that looks like success, until it is killed. A
        // client that trusted it would therefore carry on, and the test would notice.
        while (fd >= 0) {
            const int peer = ::accept(fd, nullptr, nullptr);
            (void)::write(peer, "{\"ok\":true}\n", 12);
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'x');  // the impostor listens
    ::chmod(folder_.path().c_str(), 0700);
    auto impersonated = ServiceConnection::connect({});
    // Nothing is said about the message here: what counts is that no connection is handed out.
    EXPECT_FALSE(impersonated);
    ::kill(impostor, SIGKILL);
    // Collects the killed child, so it does not stay behind as a zombie for the rest of the run.
    testing::waitForExit(impostor);
    ::unlink(socketPath_.c_str());
    // The listener was closed above, and its number may by now belong to another descriptor, which
    // TearDown must not close.
    listener_ = -1;
}

// Opens the client library from different places and counts what it finds. Users look the
// functions up by name one at a time, so a library that lacks some of them has to remain usable
// for the others.
TEST(SimulatorClientLibrary, FunctionsPresentMissingOrPartlyMissing) {
    struct Case {
        std::string name;
        std::string path;
        bool opens;
        int missing;
    };
    // The partial root has a library without three of the functions. The empty root has none at
    // all: there the open fails, no lookup is made, and `missing` stays at its initial 0.
    const Case cases[] = {
        {"full", kRoot + kClient, true, 0},
        {"device framework path", kRoot + kDevice, true, 0},
        {"accessibility translation path", kRoot + kTranslation, true, 0},
        {"partial", std::string(LUMVANE_TEST_PARTIAL_ROOT) + kClient, true, 3},
        {"empty root", "/nonexistent-platform-root" + kClient, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(c.path);
        EXPECT_EQ(client.handle != nullptr, c.opens);
        if (client.handle == nullptr)
            continue;
        EXPECT_EQ(client.missing, c.missing);
        if (c.missing > 0) {
            // Two of the three that are missing, by name, and after them one that is present: the
            // lookup goes on past a name it does not find.
            EXPECT_EQ(client.lvsim_button_send_custom, nullptr);
            EXPECT_EQ(client.lvsim_device_simulate_memory_warning, nullptr);
            EXPECT_NE(client.lvsim_digitizer_send, nullptr);
        }
    }
}

}  // namespace
}  // namespace lumvane::platform
