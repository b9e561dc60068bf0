// simctl's io command against a service of this test's own: screenshots and recordings of a
// booted device's screen.
#include <dlfcn.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "RuntimeDevices.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "platform/system/AtomicFile.h"
#include "support/ExitStatus.h"
#include "support/TempFolder.h"

extern char** environ;

namespace lumvane::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kSimctl =
    std::string(LUMVANE_TEST_PLATFORM_ROOT) + "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl";

// A running simctl with its standard output and standard error on pipes.
struct Child {
    pid_t pid = -1;
    int output = -1;
    int errors = -1;
};

// The write end of each pipe becomes the child's descriptor 1 or 2, and the read end goes to the
// caller, who has to read and close it. The parent closes its own copies of the write ends after
// the spawn; if one stayed open, readAll would never see the end of the stream. A failed spawn
// shows as pid -1.
Child start(const std::vector<std::string>& arguments) {
    int out[2], err[2];
    Child child;
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // The pointers lead into kSimctl and `arguments`, which both outlive the spawn; the null
    // pointer ends the list.
    std::vector<char*> argv{const_cast<char*>(kSimctl.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    child.output = out[0];
    child.errors = err[0];
    return child;
}

// Reads until the other side has closed its end, so it also waits for a running child to finish
// writing. It closes `fd`, which the caller must not use again. A read error ends the text just as
// the end of the stream does.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

struct SimctlRun {
    int status;
    std::string output;
    std::string errors;
};

// The streams are read before the wait for the exit, because a child stuck on a full pipe would
// never exit.
SimctlRun simctl(const std::vector<std::string>& arguments) {
    Child child = start(arguments);
    std::string output = readAll(child.output);
    std::string errors = readAll(child.errors);
    return {testing::waitForExit(child.pid), output, errors};
}

// The size of a PNG file that is complete (ends in its IEND chunk); "incomplete" otherwise.
std::string pngSize(const std::string& path) {
    // A picture cut off while being written can already hold a valid header with its size, so the
    // ending is checked before the header is believed.
    const auto bytes = readWholeFile(path);
    if (!bytes || bytes->size() < 8 ||
        bytes->substr(bytes->size() - 8) != std::string("\x49\x45\x4E\x44\xAE\x42\x60\x82", 8)) {
        return "incomplete";
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()))
        return "incomplete";
    // Only the header has been read. Freeing drops libpng's reading state and leaves width and
    // height in the struct.
    png_image_free(&image);
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

// A PNG file decoded to B, G, R, A bytes; nothing when it does not decode.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

std::optional<Decoded> decodePng(const std::string& path) {
    const auto bytes = readWholeFile(path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!bytes || !png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()))
        return std::nullopt;
    // Set between the two read calls, this makes libpng convert the file's own format, so that
    // shots can be compared byte by byte with each other and with the framebuffer. The row step of
    // 0 below means rows without gaps: 1179x2556 takes 1179 * 2556 * 4 = 12054096 bytes.
    image.format = PNG_FORMAT_BGRA;
    Decoded decoded{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    decoded.bgra.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.bgra.data(), 0, nullptr))
        return std::nullopt;
    return decoded;
}

class SimctlIo : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before the first simctl run, which is meant to reach this test's own
        // service.
        useOwnRuntime(folder_);
        const SimctlRun listed = simctl({"list", "--json", "devices"});
        ASSERT_EQ(listed.status, 0);
        const auto devices = testDevices(Json::parse(listed.output));
        // The device with two screens starts out shut down, and the tests rely on it: one boots
        // it, the others expect its shots to fail.
        iphone_ = devices.booted;
        twoScreens_ = devices.twoScreens;
        ASSERT_FALSE(iphone_.empty());
    }
    void TearDown() override { EXPECT_TRUE(stopService()); }

    testing::TempFolder folder_;
    std::string iphone_;
    std::string twoScreens_;
};

TEST_F(SimctlIo, ScreenshotIsACompletePngTurnedAsTheInterface) {
    const std::string shot = folder_.file("shot.png");
    ASSERT_EQ(simctl({"io", iphone_, "screenshot", "--type=png", shot}).status, 0);
    EXPECT_EQ(pngSize(shot), "1179x2556");

    auto service = ServiceConnection::connect({});
    ASSERT_TRUE(service);
    // The call waits for the service's reply, so the next shot is taken after the turn and has
    // width and height swapped.
    ASSERT_TRUE(protocol::call<protocol::Rotate>(**service, {iphone_, Turn::Left}, std::chrono::seconds(10)));
    ASSERT_EQ(simctl({"io", iphone_, "screenshot", "--type=png", shot}).status, 0);
    EXPECT_EQ(pngSize(shot), "2556x1179");

    ASSERT_EQ(simctl({"boot", twoScreens_}).status, 0);
    ASSERT_EQ(simctl({"io", twoScreens_, "screenshot", "--type=png", "--display=2", shot}).status, 0);
    EXPECT_EQ(pngSize(shot), "1280x720");
    // A well-formed command that cannot be carried out ends with 1, while a command line that is
    // wrong in itself ends with 64.
    const SimctlRun missing = simctl({"io", twoScreens_, "screenshot", "--type=png", "--display=3", shot});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("has no display 3"), std::string::npos) << missing.errors;
}

TEST_F(SimctlIo, WrongCommandLinesSayWhyInOneLine) {
    const std::string file = folder_.file("out");
    // One mistake per line: no operation, no file, an unsupported type, a display below 1, an
    // unsupported codec, an unknown operation.
    const std::vector<std::string> cases[] = {
        {"io", iphone_},
        {"io", iphone_, "screenshot", "--type=png"},
        {"io", iphone_, "screenshot", "--type=jpeg", file},
        {"io", iphone_, "screenshot", "--display=0", file},
        {"io", iphone_, "recordVideo", "--codec=hevc", file},
        {"io", iphone_, "rewind", file},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const SimctlRun run = simctl(arguments);
        EXPECT_EQ(run.status, 64);
        // The first newline has to be the last character. For three letters and a newline, both
        // sides are 3.
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    }
    const SimctlRun shutDown = simctl({"io", twoScreens_, "screenshot", "--type=png", file});
    EXPECT_EQ(shutDown.status, 1);
    EXPECT_NE(shutDown.errors.find("Shutdown"), std::string::npos) << shutDown.errors;
}

// The client library writes the shot the tool writes, without a process: the screen's picture as
// its framebuffer holds it, turned with the interface, from the new framebuffer after a reboot, and
// nothing for what cannot be shot.
TEST_F(SimctlIo, TheClientLibraryWritesTheToolsShotWithoutAProcess) {
    void* library = ::dlopen((std::string(LUMVANE_TEST_PLATFORM_ROOT) +
                              "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator")
                                 .c_str(),
                             RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // decltype takes the function types from the header without needing the symbols at link time,
    // so the pointers match the declarations while the code itself comes from the loaded library.
    const auto find = reinterpret_cast<decltype(&lvsim_device_find)>(::dlsym(library, "lvsim_device_find"));
    const auto release =
        reinterpret_cast<decltype(&lvsim_device_release)>(::dlsym(library, "lvsim_device_release"));
    const auto write =
        reinterpret_cast<decltype(&lvsim_screen_write_png)>(::dlsym(library, "lvsim_screen_write_png"));
    const auto framebuffer =
        reinterpret_cast<decltype(&lvsim_screen_framebuffer)>(::dlsym(library, "lvsim_screen_framebuffer"));
    const auto lock = reinterpret_cast<decltype(&lvsim_surface_lock)>(::dlsym(library, "lvsim_surface_lock"));
    const auto unlock =
        reinterpret_cast<decltype(&lvsim_surface_unlock)>(::dlsym(library, "lvsim_surface_unlock"));
    const auto surfaceRelease =
        reinterpret_cast<decltype(&lvsim_surface_release)>(::dlsym(library, "lvsim_surface_release"));
    ASSERT_TRUE(find && release && write && framebuffer && lock && unlock && surfaceRelease);

    const std::string byLibrary = folder_.file("library.png");
    const std::string byTool = folder_.file("tool.png");
    // The library's shot of the device `udid` beside the tool's, taken on a still screen.
    auto expectTheToolsShot = [&](const std::string& udid, const std::string& size) {
        lvsim_device* device = find(nullptr, udid.c_str());
        // A fatal check in here ends only the lambda; the test goes on after the call with the
        // failure recorded.
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(write(device, 1, byLibrary.c_str()), 1);
        release(device);
        ASSERT_EQ(simctl({"io", udid, "screenshot", "--type=png", byTool}).status, 0);
        EXPECT_EQ(pngSize(byLibrary), size);
        const auto library = decodePng(byLibrary);
        const auto tool = decodePng(byTool);
        ASSERT_TRUE(library && tool);
        EXPECT_TRUE(library->bgra == tool->bgra) << "the library's shot differs from the tool's";
    };
    expectTheToolsShot(iphone_, "1179x2556");

    // Upright, the picture is the framebuffer's, alpha aside. The shot is taken again right before
    // the framebuffer is read, and the pair once more when the screen changed in between (its clock).
    lvsim_device* device = find(nullptr, iphone_.c_str());
    lvsim_surface* surface = framebuffer(device, 1);
    ASSERT_NE(surface, nullptr);
    std::size_t differing = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(write(device, 1, byLibrary.c_str()), 1);
        const auto shot = decodePng(byLibrary);
        ASSERT_TRUE(shot);
        std::uint64_t token = 0;
        // The pixels are read only between lock and unlock, and unlock wants the token that lock
        // gave out.
        const auto* pixels = static_cast<const std::uint8_t*>(lock(surface, &token));
        differing = 0;
        // Indices 3, 7, 11 and so on are alpha and are skipped. One index serves both pictures, so
        // the comparison counts on the framebuffer having B, G, R, A order and rows without gaps,
        // as decodePng gives them.
        for (std::size_t at = 0; at < shot->bgra.size(); ++at)
            differing += at % 4 != 3 && shot->bgra[at] != pixels[at] ? 1 : 0;
        EXPECT_EQ(unlock(surface, token), 1);
        // One matching attempt is enough. A real difference lasts through all three, and
        // `differing` then keeps the count of the last.
        if (differing == 0)
            break;
    }
    EXPECT_EQ(differing, 0u);
    surfaceRelease(surface);

    // What cannot be shot: no such screen, a folder that is not there, no path, a device shut down.
    EXPECT_EQ(write(device, 3, byLibrary.c_str()), 0);
    EXPECT_EQ(write(device, 1, folder_.file("absent/shot.png").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("absent")));
    EXPECT_EQ(write(device, 1, nullptr), 0);
    release(device);
    lvsim_device* shutDown = find(nullptr, twoScreens_.c_str());
    ASSERT_NE(shutDown, nullptr);
    EXPECT_EQ(write(shutDown, 1, byLibrary.c_str()), 0);
    release(shutDown);

    auto service = ServiceConnection::connect({});
    ASSERT_TRUE(service);
    ASSERT_TRUE(protocol::call<protocol::Rotate>(**service, {iphone_, Turn::Left}, std::chrono::seconds(10)));
    expectTheToolsShot(iphone_, "2556x1179");
    // The interface is upright again after the reboot, so the expected size goes back from
    // 2556x1179 to 1179x2556.
    ASSERT_EQ(simctl({"shutdown", iphone_}).status, 0);
    ASSERT_EQ(simctl({"boot", iphone_}).status, 0);
    expectTheToolsShot(iphone_, "1179x2556");
}

// The movie's duration in seconds as GStreamer's discoverer reads it, and its type; "unreadable".
std::string discover(const std::string& path, double& seconds) {
    gst_init(nullptr, nullptr);
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    const std::string uri = "file://" + path;
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), nullptr);
    std::string kind = "unreadable";
    if (info != nullptr && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        GstCaps* container = gst_discoverer_stream_info_get_caps(top);
        gst_discoverer_stream_info_unref(top);
        GList* videos = gst_discoverer_info_get_video_streams(info);
        GstCaps* video =
            videos != nullptr
                ? gst_discoverer_stream_info_get_caps(static_cast<GstDiscovererStreamInfo*>(videos->data))
                : nullptr;
        // The names belong to the caps, so they are copied into the string before the caps are
        // released.
        kind = std::string(gst_structure_get_name(gst_caps_get_structure(container, 0))) + " " +
               (video != nullptr ? gst_structure_get_name(gst_caps_get_structure(video, 0)) : "no video");
        gst_caps_unref(container);
        if (video != nullptr)
            gst_caps_unref(video);
        gst_discoverer_stream_info_list_free(videos);
    }
    if (info != nullptr)
        gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return kind;
}

// The recorder stamps its pictures by the monotonic clock, which this test reads too: its
// recording began before "Recording started" could be read and ended after the stop was sent, and
// the recorder lived no longer than the child process. These bounds hold however busy the machine.
TEST_F(SimctlIo, RecordedMovieOfAStillScreenLastsAsLongAsTheRecording) {
    const std::string movie = folder_.file("recording.mov");
    // Puts a file in the way for --force to replace. If it were left as it is, discover would find
    // no movie in it.
    ASSERT_TRUE(writeFileAtomically(movie, "an older movie", 0600));
    // Taken before the spawn, so `lived` covers the child's whole life and can come out too long
    // but not too short.
    const auto spawned = std::chrono::steady_clock::now();
    Child recorder = start({"io", iphone_, "recordVideo", "--force", movie});
    ASSERT_GT(recorder.pid, 0);
    // "Recording started" within 8 s, as the recording route waits for it.
    std::string errors;
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    while (errors.find("Recording started") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // Polling for 100 ms at a time lets the loop look at the deadline even when nothing is
        // printed. The message may arrive in pieces, so they are collected and searched as a
        // whole.
        pollfd ready{recorder.errors, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 1) {
            char buffer[256];
            const ssize_t n = ::read(recorder.errors, buffer, sizeof buffer);
            if (n <= 0)
                break;
            errors.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ASSERT_NE(errors.find("Recording started"), std::string::npos) << errors;
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    // Measured before the interrupt is sent, so the recording ran at least this long.
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::kill(recorder.pid, SIGINT);
    // Reading to the end waits until the recorder has closed its streams; its exit status and the
    // clock for `lived` are taken after that.
    readAll(recorder.output);
    readAll(recorder.errors);
    EXPECT_EQ(testing::waitForExit(recorder.pid), 0);
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - spawned).count();
    double seconds = 0;
    EXPECT_EQ(discover(movie, seconds), "video/quicktime video/x-h264");
    // A few milliseconds for the movie's time scale; one frame for the last picture's length.
    EXPECT_GE(seconds, recorded - 0.01);
    // With 2.00 s recorded and 2.60 s lived, a movie of 1.99 s up to 2.60 + 0.033 + 0.01, about
    // 2.64 s, passes.
    EXPECT_LE(seconds, lived + 1.0 / 30 + 0.01);
}

}  // namespace
}  // namespace lumvane::platform
