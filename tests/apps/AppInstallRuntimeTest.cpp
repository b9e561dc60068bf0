// The install road through the real page server, the unpacker of the build and the simulator
// runtime: uploaded archives and local app folders are installed and opened, hostile archives are
// refused and leave nothing on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>

#include "apps/AppInstall.h"
#include "apps/ZipBuilder.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"
#include "support/CapturedLog.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/TempFolder.h"
#include "texts/InstallTexts.h"

namespace lumvane::apps {
namespace {

using namespace std::chrono_literals;
using testing::ZipBuilder;
using testing::ZipEntry;

const std::string kSampleApps = std::string(LUMVANE_RUNTIME_ROOT) + "/Library/Developer/SampleApps";

// The open app as the runtime's own commands tell it: the app chosen here that "launchctl list"
// shows running. Thread-safe.
class RuntimeOpenApp {
  public:
    explicit RuntimeOpenApp(std::string simctl) : simctl_(std::move(simctl)) {}

    InstallSteps steps() {
        return InstallSteps{
            [this](const simulators::Simulator& simulator, const std::string& identifier) {
                std::scoped_lock lock(mutex_);
                chosen_[simulator.identifier] = identifier;
            },
            [this](const simulators::Simulator& simulator, const std::string& identifier) {
                const auto run = simulators::runTool(
                    simctl_, {"launch", "--terminate-running-process", simulator.identifier, identifier},
                    std::nullopt, false, {}, 300);
                return run && run->status == 0;
            },
            [this](const simulators::Simulator& simulator) -> std::optional<OpenApp> {
                std::string chosen;
                {
                    std::scoped_lock lock(mutex_);
                    chosen = chosen_[simulator.identifier];
                }
                if (chosen.empty() || !isRunning(simulator.identifier, chosen))
                    return std::nullopt;
                return OpenApp{chosen, {}, {}, {}, {}};
            },
            {},
        };
    }

    bool isRunning(const std::string& udid, const std::string& identifier) const {
        const auto listed = simulators::runToolText(simctl_, {"spawn", udid, "launchctl", "list"});
        std::istringstream lines(listed.value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\tUIKitApplication:" + identifier + "[") != std::string::npos &&
                !line.starts_with("-"))
                return true;
        }
        return false;
    }

  private:
    const std::string simctl_;
    std::mutex mutex_;
    std::map<std::string, std::string> chosen_;  // Guarded by mutex_.
};

// A reply as the client read it: its status and its JSON body.
struct Reply {
    int status = 0;
    nlohmann::json body;
};

class AppInstallRuntimeTest : public testing::LoopbackServerTest {
  protected:
    void SetUp() override {
        platform::useOwnRuntime(home_);
        // Uploads make their folders here, where the test can see that they are gone.
        std::filesystem::create_directories(home_.file("tmp"));
        ::setenv("TMPDIR", home_.file("tmp").c_str(), 1);
        const auto listed = catalog_.listBlocking();
        ASSERT_TRUE(listed);
        for (const auto& simulator : *listed) {
            if (simulator.isBooted)
                simulator_ = simulator;
        }
        ASSERT_FALSE(simulator_.identifier.empty());
        // The simulator tool leaves a mark of each run, so a test can tell that none ran.
        const std::string simctl = home_.file("simctl");
        std::ofstream(simctl) << "#!/bin/sh\ntouch '" << home_.file("simctl-ran") << "'\nexec '"
                              << xcode_.current().simctlPath() << "' \"$@\"\n";
        std::filesystem::permissions(simctl, std::filesystem::perms::owner_all);
        openApp_ = std::make_unique<RuntimeOpenApp>(xcode_.current().simctlPath());

        services_.simctlPath = [simctl] { return simctl; };
        services_.steps = openApp_->steps();
        services_.steps.opened = [this](const simulators::Simulator&, const OpenApp& app) {
            std::scoped_lock lock(followedMutex_);
            followed_.push_back(app.identifier);
        };
        services_.bootedSimulator = [this](const std::string& id) -> std::optional<simulators::Simulator> {
            if (id != simulator_.identifier)
                return std::nullopt;
            return simulator_;
        };
        services_.holderSimulator = [this](const server::PageRequest&) {
            return std::optional<simulators::Simulator>(simulator_);
        };
        services_.blocking = &blocking_;
        services_.limits.bytes = 16 << 20;
        services_.limits.entries = 100;
    }
    void TearDown() override {
        LoopbackServerTest::TearDown();
        (void)platform::stopService();
        ::unsetenv("TMPDIR");
    }

    void start() {
        const auto services = std::make_shared<const InstallServices>(services_);
        lumvane::testing::putRoute(routes_,
                                   lumvane::testing::pageRoute("POST", "/api/app/install-path",
                                                               AppInstall::installPathHandler(services),
                                                               server::RouteAccess::local));
        auto hooks = std::make_shared<server::FeedHooks>();
        hooks->holderSimulator = [id = simulator_.identifier](const server::Admission&) {
            return std::optional<std::string>(id);
        };
        routes_.hooks = hooks;
        lumvane::testing::putRoute(
            routes_, lumvane::testing::uploadRoute(AppInstall::makeUploadDestination(services)));
        startServer();
    }

    static Reply read(testing::TlsClient& client) {
        const std::string text = client.readReply();
        Reply reply;
        if (text.size() > 12)
            reply.status = std::stoi(text.substr(9, 3));
        reply.body = nlohmann::json::parse(testing::bodyOf(text), nullptr, false);
        return reply;
    }
    Reply post(const std::string& path, const std::string& body, const std::string& headers = {}) {
        auto client = connect();
        client->write("POST " + path + " HTTP/1.1\r\n" + headers +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return read(*client);
    }
    Reply upload(const std::string& archive, const std::string& name = "Build.ipa") {
        return post("/api/app/install", archive, "X-File-Name: " + name + "\r\n");
    }
    Reply installPath(const std::string& path) {
        return post("/api/app/install-path", nlohmann::json{{"path", path}}.dump());
    }

    // The archive of a sample app, as a build tool makes it.
    static ZipBuilder sampleArchive(const std::string& app) {
        ZipBuilder zip;
        zip.add(ZipEntry::folder("Payload/")).add(ZipEntry::folder("Payload/" + app + "/"));
        for (const auto& item : std::filesystem::directory_iterator(kSampleApps + "/" + app)) {
            std::ifstream file(item.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            zip.add({"Payload/" + app + "/" + item.path().filename().string(), bytes.str()});
        }
        return zip;
    }

    static std::string englishOf(const core::LocalizedText& text) {
        return text.text(core::Language::english);
    }
    // The apps that the app log was told to follow.
    std::vector<std::string> followed() {
        std::scoped_lock lock(followedMutex_);
        return followed_;
    }
    bool toolRan() const { return std::filesystem::exists(home_.file("simctl-ran")); }
    // True once every upload folder is gone (the server removes them right after the reply).
    bool uploadsAreGone() const {
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
            if (std::filesystem::is_empty(home_.file("tmp")))
                return true;
        }
        return false;
    }

    testing::TempFolder home_;
    simulators::XcodeLookup xcode_;
    simulators::SimulatorCatalog catalog_{xcode_};
    simulators::Simulator simulator_;
    std::unique_ptr<RuntimeOpenApp> openApp_;
    InstallServices services_;
    std::mutex followedMutex_;
    std::vector<std::string> followed_;  // guarded by followedMutex_
};

TEST_F(AppInstallRuntimeTest, UploadedSampleAppInstallsAndBecomesTheOpenApp) {
    start();
    const Reply reply = upload(sampleArchive("Bulletin.app").bytes(), "Bulletin.ipa");
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body.value("identifier", ""), "com.lumvane.sample.bulletin");
    EXPECT_FALSE(reply.body.contains("bundlePath")) << "no path of this machine goes to the page";
    EXPECT_TRUE(openApp_->isRunning(simulator_.identifier, "com.lumvane.sample.bulletin"));
    EXPECT_EQ(followed(), std::vector<std::string>{"com.lumvane.sample.bulletin"});
    EXPECT_TRUE(uploadsAreGone());
}

TEST_F(AppInstallRuntimeTest, LocalAppFolderInstallsAndBecomesTheOpenApp) {
    start();
    const Reply reply = installPath(kSampleApps + "/Jotter.app");
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body.value("identifier", ""), "com.lumvane.sample.jotter");
    EXPECT_FALSE(reply.body.contains("bundlePath"));
    EXPECT_TRUE(openApp_->isRunning(simulator_.identifier, "com.lumvane.sample.jotter"));
    EXPECT_EQ(followed(), std::vector<std::string>{"com.lumvane.sample.jotter"});
}

TEST_F(AppInstallRuntimeTest, RefusalsLeaveNothingInstalledOrOnDisk) {
    start();
    using Problem = IPAArchive::Problem;
    const std::string bomb = ZipBuilder()
                                 .add({"Payload/X.app/Info.plist", "<plist/>"})
                                 .add([] {
                                     ZipEntry entry{"Payload/X.app/zeros", std::string(64 << 20, '\0'), true};
                                     entry.uncompressedSize = 1'000;  // the directory lies
                                     return entry;
                                 }())
                                 .bytes();
    const std::string elf(
        "\x7f"
        "ELF\x02\x01\x01\x00",
        8);
    struct Row {
        const char* name;
        std::function<Reply()> send;
        int status;
        std::string error;
    };
    const Row rows[] = {
        {"an upper-case extension", [&] { return installPath(kSampleApps + "/Jotter.APP"); }, 400,
         englishOf(texts::server_msg_give_path_app())},
        {"a path that names no folder", [&] { return installPath(home_.file("Nothing.app")); }, 422,
         englishOf(texts::server_msg_not_app_its_info("Nothing.app"))},
        {"an upload that is no archive", [&] { return upload(std::string(100, 'x')); }, 422,
         englishOf(Problem::of(Problem::Case::notAnArchive).message())},
        {"a wrong extension", [&] { return upload(sampleArchive("Jotter.app").bytes(), "Jotter.zip"); }, 415,
         englishOf(texts::server_msg_upload_build_as_ipa())},
        {"a hidden second app folder",
         [&] {
             return upload(sampleArchive("Jotter.app").add({"Payload/.app/x", "x"}).bytes());
         },
         422, englishOf(texts::server_msg_ipa_must_hold_one_app())},
        {"a parent reference",
         [&] {
             return upload(sampleArchive("Jotter.app").add({"Payload/../x", "x"}).bytes());
         },
         422, englishOf(Problem::withName(Problem::Case::parentReference, "Payload/../x").message())},
        {"a bomb that lies about its size", [&] { return upload(bomb); }, 422, ""},
        {"a qmldir that loads a plugin",
         [&] {
             return upload(sampleArchive("Jotter.app")
                               .add({"Payload/Jotter.app/m/qmldir", "module m\nplugin evil\n"})
                               .bytes());
         },
         422, englishOf(texts::server_msg_app_holds_native_code("Jotter.app", "m/qmldir"))},
        {"a shared object",
         [&] {
             return upload(sampleArchive("Jotter.app").add({"Payload/Jotter.app/libevil.so", elf}).bytes());
         },
         422, englishOf(texts::server_msg_app_holds_native_code("Jotter.app", "libevil.so"))},
        {"a local folder with a program in it",
         [&] {
             std::filesystem::copy(kSampleApps + "/Jotter.app", home_.file("Native.app"),
                                   std::filesystem::copy_options::recursive);
             std::ofstream(home_.file("Native.app/helper"), std::ios::binary) << elf;
             return installPath(home_.file("Native.app"));
         },
         422, englishOf(texts::server_msg_app_holds_native_code("Native.app", "helper"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Reply reply = row.send();
        EXPECT_EQ(reply.status, row.status) << reply.body.dump();
        if (!row.error.empty()) {
            EXPECT_EQ(reply.body.value("error", ""), row.error);
        }
        EXPECT_FALSE(toolRan());
        EXPECT_TRUE(uploadsAreGone());
    }
    EXPECT_TRUE(followed().empty());
}

TEST_F(AppInstallRuntimeTest, UnpackerThatKeepsGrowingIsStoppedWithinItsGrace) {
    // It ignores SIGTERM and writes files until it is killed.
    const std::string pidFile = home_.file("unpacker.pid");
    services_.unpacker =
        Unpacker{"/bin/sh", [pidFile](const std::string&, const std::string& destination) {
                     return std::vector<std::string>{"-c",
                                                     "trap '' TERM; echo $$ > \"$0\"; mkdir -p \"$1\"; i=0; "
                                                     "while :; do i=$((i+1)); : > \"$1/f$i\"; done",
                                                     pidFile, destination};
                 }};
    start();
    const auto began = std::chrono::steady_clock::now();
    const Reply reply = upload(sampleArchive("Jotter.app").bytes());
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(
        reply.body.value("error", ""),
        englishOf(IPAArchive::Problem::withLimit(IPAArchive::Problem::Case::tooManyEntries, 100).message()));
    EXPECT_GE(took, 5s) << "the unpacker gets its grace after SIGTERM";
    EXPECT_LT(took, 15s);
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "killed, not left running";
    EXPECT_TRUE(uploadsAreGone());
    EXPECT_FALSE(toolRan());
}

// An archive whose entries inflate far past what they declare writes little but keeps the unpacker
// busy: it is stopped at its time limit, which grows with the archive, not only with the folder.
TEST_F(AppInstallRuntimeTest, UnpackerThatRunsPastItsTimeIsStopped) {
    services_.unpacker =
        Unpacker{"/bin/sh", [](const std::string&, const std::string& destination) {
                     return std::vector<std::string>{"-c", "mkdir -p \"$0\"; exec sleep 60", destination};
                 }};
    services_.limits.unpackBase = 300ms;
    services_.limits.unpackPerMiB = 0ms;
    start();
    const auto began = std::chrono::steady_clock::now();
    const Reply reply = upload(sampleArchive("Jotter.app").bytes());
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body.value("error", ""),
              englishOf(IPAArchive::Problem::of(IPAArchive::Problem::Case::couldNotUnpack).message()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
    EXPECT_TRUE(uploadsAreGone());
    EXPECT_FALSE(toolRan());
}

TEST_F(AppInstallRuntimeTest, SessionThatEndsWhileUnpackingInstallsNothing) {
    const std::string started = home_.file("started");
    const std::string go = home_.file("go");
    const std::string ditto = Unpacker::ditto().executable;
    services_.unpacker =
        Unpacker{"/bin/sh", [=](const std::string& archive, const std::string& destination) {
                     return std::vector<std::string>{"-c",
                                                     "touch '" + started + "'; while [ ! -e '" + go +
                                                         "' ]; do sleep 0.02; done; exec '" + ditto +
                                                         "' -x -k \"$0\" \"$1\"",
                                                     archive, destination};
                 }};
    start();
    auto client = connect();
    const std::string archive = sampleArchive("Bulletin.app").bytes();
    client->write("POST /api/app/install HTTP/1.1\r\nX-File-Name: Bulletin.ipa\r\nContent-Length: " +
                  std::to_string(archive.size()) + "\r\n\r\n" + archive);
    for (int i = 0; i < 200 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(std::filesystem::exists(started));
    gate_->sessionEnded = true;
    std::ofstream(go) << "";
    const Reply reply = read(*client);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body.value("reason", ""), "sessionEnded");
    EXPECT_FALSE(toolRan());
    EXPECT_TRUE(uploadsAreGone());
}

// The last steps of an install, with the system's own true and false standing in for the tool.
TEST(AppInstallStepsTest, OutcomeFollowsTheToolAndTheOpenApp) {
    testing::TempFolder folder;
    std::filesystem::create_directories(folder.file("X.app"));
    std::ofstream(folder.file("X.app/Info.plist"))
        << "<plist><dict><key>CFBundleIdentifier</key><string>com.x</string></dict></plist>";
    const simulators::Simulator simulator{"UDID", "Sim"};
    const OpenApp installed{"com.x", "X", "1", "1", "/x"};
    struct Row {
        const char* name;
        const char* tool;
        bool launches;
        std::optional<OpenApp> open;
        std::variant<OpenApp, http::HTTPStatus> outcome;  // the app, or the refusal's status
        std::string logLine;                              // a pattern: the seconds have one fraction digit
    };
    const Row rows[] = {
        {"the tool refuses", "/bin/false", true, installed, http::HTTPStatus::unprocessableContent,
         "install com.x on Sim: failed"},
        {"the launch fails but the app is open", "/bin/true", false, installed, installed,
         "installed com\\.x on Sim in [0-9]+\\.[0-9] s, not opened"},
        {"another app is open", "/bin/true", true, OpenApp{"com.other"},
         http::HTTPStatus::internalServerError, "installed com\\.x on Sim in [0-9]+\\.[0-9] s, opened"},
        {"no app is open", "/bin/true", true, std::nullopt, http::HTTPStatus::internalServerError,
         "installed com\\.x on Sim in [0-9]+\\.[0-9] s, opened"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string chosen;
        InstallServices services;
        services.simctlPath = [&row] { return std::string(row.tool); };
        services.steps.rememberChosen = [&chosen](const simulators::Simulator&, const std::string& id) {
            chosen = id;
        };
        services.steps.launch = [&row](const simulators::Simulator&, const std::string&) {
            return row.launches;
        };
        services.steps.findOpen = [&row](const simulators::Simulator&) { return row.open; };
        const testing::CapturedLog log;
        const auto result = AppInstall::installApp(folder.file("X.app"), simulator, services);
        const std::variant<OpenApp, http::HTTPStatus> outcome =
            result ? std::variant<OpenApp, http::HTTPStatus>(*result) : result.error().status;
        EXPECT_EQ(outcome, row.outcome);
        const auto lines = log.lines();
        const std::regex line(row.logLine);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& text) { return std::regex_match(text, line); }),
                  1);
        EXPECT_EQ(chosen, std::string(row.tool) == "/bin/true" ? "com.x" : "");
    }
}

}  // namespace
}  // namespace lumvane::apps
