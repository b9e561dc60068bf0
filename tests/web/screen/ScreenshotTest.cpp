// Screenshots through the real page server and the simulator runtime: taken by its framework
// without a process, or by its own tool when the framework does not offer that; the download, the
// view in points, captures the tool leaves damaged, and shots while the runtime or the server ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "apps/Screenshot.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/Xcode.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/TempFolder.h"
#include "texts/ScreenTexts.h"
#include "web/screen/ScreenRoutes.h"

namespace lumvane::apps {
namespace {

// A reply as the client read it: status, head and body.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;

    std::string header(const std::string& name) const {
        const auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        const auto start = at + name.size() + 4;
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class ScreenshotRuntimeTest : public testing::LoopbackServerTest {
  protected:
    void SetUp() override {
        // The runtime's own library, whatever an earlier test left loaded.
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        platform::useOwnRuntime(home_);
        std::filesystem::create_directories(home_.file("tmp"));
        ::setenv("TMPDIR", home_.file("tmp").c_str(), 1);
        const auto listed = catalog_.listBlocking();
        ASSERT_TRUE(listed);
        for (const auto& simulator : *listed) {
            if (simulator.isBooted)
                simulator_ = simulator;
        }
        ASSERT_FALSE(simulator_.identifier.empty());
    }
    void TearDown() override {
        LoopbackServerTest::TearDown();
        (void)platform::stopService();
        ::unsetenv("TMPDIR");
    }

    // Serves screenshots taken by `writer_` when it is set and offers it, else with the tool at
    // `simctl`.
    void start(const std::string& simctl) {
        auto services = std::make_shared<ScreenshotServices>();
        services->simctl = [simctl](const std::vector<std::string>& arguments, double timeout) {
            return simulators::runTool(simctl, arguments, std::nullopt, false, {}, timeout);
        };
        services->screen = [](const std::string&) { return simulators::SimulatorScreen{}; };
        services->writeScreen = [this](const std::string& udid, const simulators::SimulatorScreen& screen,
                                       const std::string& path) -> std::optional<bool> {
            return writer_ ? writer_(udid, screen, path) : std::nullopt;
        };
        services->source = [simulator = simulator_](
                               const server::PageRequest&) -> asio::awaitable<std::optional<ScreenSource>> {
            co_return ScreenSource{simulator, [] { return 0; }};
        };
        services->blocking = &blocking_;
        lumvane::testing::putRoutes(
            routes_, web::screen::routes({.screenshots = services, .recognizer = recognizer_}));
        startServer();
    }

    Reply get(const std::string& target) {
        auto client = connect();
        client->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Reading the screen's text runs the recogniser, which under the sanitizers on a loaded
        // machine has taken longer than the usual ten seconds before the first byte.
        const std::string text = client->readReply(std::chrono::seconds(60));
        Reply reply;
        if (text.size() > 12)
            reply.status = std::stoi(text.substr(9, 3));
        const auto end = text.find("\r\n\r\n");
        reply.head = text.substr(0, end + 2);
        reply.body = testing::bodyOf(text);
        return reply;
    }

    static std::optional<imaging::Image> decoded(const std::string& body) {
        return imaging::decodeImage(core::Bytes(body.begin(), body.end()));
    }

    // Takes the view and the download and checks their sizes and heads.
    void expectViewAndDownload();

    bool capturesAreGone() const { return std::filesystem::is_empty(home_.file("tmp")); }

    // Runs the runtime's own simulator tool; true when it exits 0.
    bool simctl(const std::vector<std::string>& arguments, const std::optional<std::string>& input = {}) {
        const auto run = simulators::runTool(xcode_.current().simctlPath(), arguments, input, true, {}, 60);
        EXPECT_TRUE(run && run->status == 0) << (run ? run->output : "did not run");
        return run && run->status == 0;
    }

    // A script in place of the tool that always fails.
    std::string failingTool() const {
        const std::string simctl = home_.file("failing-simctl");
        std::ofstream(simctl) << "#!/bin/sh\nexit 3\n";
        std::filesystem::permissions(simctl, std::filesystem::perms::owner_all);
        return simctl;
    }

    testing::TempFolder home_;
    // Set before requests are made, never while one runs.
    ScreenWriter writer_;
    std::shared_ptr<input::TextRecognizer> recognizer_ = std::make_shared<input::TextRecognizer>();
    simulators::XcodeLookup xcode_;
    simulators::SimulatorCatalog catalog_{xcode_};
    simulators::Simulator simulator_;
};

void expectPicture(const Reply& reply, int width) {
    ASSERT_EQ(reply.status, 200) << reply.head << reply.body;
    const auto picture = imaging::decodeImage(core::Bytes(reply.body.begin(), reply.body.end()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, width);
}

// Taken by the framework or by the tool: the same download and view, and the same picture.
TEST_F(ScreenshotRuntimeTest, ViewInPointsAndDownloadInPixels) {
    start(xcode_.current().simctlPath());
    ASSERT_TRUE(simulator_.screenPoints);
    std::vector<imaging::Image> pictures;
    // The screen may change between the two shots (its clock turns a minute, say): then the pair is
    // taken again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        pictures.clear();
        for (const bool byFramework : {true, false}) {
            SCOPED_TRACE(byFramework ? "by the framework" : "by the tool");
            writer_ = byFramework ? frameworkScreenWriter(xcode_) : ScreenWriter();
            if (attempt == 0)
                expectViewAndDownload();
            const auto picture = decoded(get("/api/screenshot").body);
            ASSERT_TRUE(picture);
            pictures.push_back(*picture);
        }
        if (pictures[0].pixels == pictures[1].pixels)
            break;
    }
    EXPECT_EQ(pictures[0].width, pictures[1].width);
    EXPECT_EQ(pictures[0].height, pictures[1].height);
    EXPECT_TRUE(pictures[0].pixels == pictures[1].pixels) << "the framework's shot differs from the tool's";
    EXPECT_TRUE(capturesAreGone());
}

void ScreenshotRuntimeTest::expectViewAndDownload() {
    const int pointsWide = static_cast<int>(std::lround(simulator_.screenPoints->width));
    const int pointsHigh = static_cast<int>(std::lround(simulator_.screenPoints->height));

    const Reply view = get("/api/screenshot?size=points");
    ASSERT_EQ(view.status, 200) << view.head << view.body;
    EXPECT_EQ(view.header("X-Image-Size"), std::to_string(pointsWide) + "x" + std::to_string(pointsHigh));
    EXPECT_EQ(view.header("Content-Type"), "image/png");
    EXPECT_EQ(view.header("Content-Disposition"), "") << "the view is shown inline";
    const auto viewed = decoded(view.body);
    ASSERT_TRUE(viewed);
    EXPECT_EQ(viewed->width, pointsWide);
    EXPECT_EQ(viewed->height, pointsHigh);

    // Any other size, even "Points", is the tool's own picture as a download.
    for (const char* target : {"/api/screenshot", "/api/screenshot?size=Points"}) {
        const Reply download = get(target);
        ASSERT_EQ(download.status, 200) << target << download.head;
        EXPECT_EQ(download.header("X-Image-Size"), "") << target;
        EXPECT_EQ(download.header("Cache-Control"), "no-store");
        EXPECT_TRUE(download.header("Content-Disposition").starts_with("attachment; filename=\"")) << target;
        const auto picture = decoded(download.body);
        ASSERT_TRUE(picture) << target;
        EXPECT_EQ(picture->width, static_cast<int>(std::lround(pointsWide * simulator_.pointScale)))
            << target;
    }
}

TEST_F(ScreenshotRuntimeTest, DamagedOrMissingCapturesAnswer500) {
    struct Row {
        const char* name;
        std::string script;  // what the tool does after the real one wrote the file "$last"
    };
    const Row rows[] = {
        {"a PNG cut short", "truncate -s -1 \"$last\"\n"},
        {"no file at all", "rm -f \"$last\"\n"},
        {"a failing tool", "exit 3\n"},
    };
    const std::string expected =
        texts::server_msg_screenshot_could_not_be(simulator_.name).text(core::Language::english);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string simctl = home_.file("simctl");
        std::ofstream(simctl) << "#!/bin/sh\nfor last; do :; done\n'" << xcode_.current().simctlPath()
                              << "' \"$@\" || exit $?\n"
                              << row.script;
        std::filesystem::permissions(simctl, std::filesystem::perms::owner_all);
        if (!server_)
            start(simctl);
        for (const char* target : {"/api/screenshot", "/api/screenshot?size=points"}) {
            const Reply reply = get(target);
            EXPECT_EQ(reply.status, 500) << target;
            EXPECT_EQ(nlohmann::json::parse(reply.body, nullptr, false).value("error", ""), expected)
                << target;
        }
        EXPECT_TRUE(capturesAreGone());
    }
}

// The framework's shot starts no tool; a framework without it leaves the shot to the tool.
TEST_F(ScreenshotRuntimeTest, TheFrameworkWritesWithoutTheToolAndAnOlderOneLeavesItToTheTool) {
    start(failingTool());
    writer_ = frameworkScreenWriter(xcode_);
    ASSERT_TRUE(simulator_.screenPoints);
    const int width = static_cast<int>(std::lround(simulator_.screenPoints->width * simulator_.pointScale));
    expectPicture(get("/api/screenshot"), width);

    simulators::reloadCoreSimulatorForTest(LUMVANE_TEST_PARTIAL_ROOT);
    EXPECT_EQ(get("/api/screenshot").status, 500) << "the failing tool ran";
    simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
    expectPicture(get("/api/screenshot"), width);
    EXPECT_TRUE(capturesAreGone());
}

// Shots taken while the runtime stops (the framework starts it again on demand) each end in a
// picture or a refusal, and leave no capture behind.
TEST_F(ScreenshotRuntimeTest, ShotsWhileTheRuntimeStopsEndInAPictureOrARefusal) {
    start(failingTool());
    writer_ = frameworkScreenWriter(xcode_);
    std::vector<int> statuses;
    std::thread shots([&] {
        for (int i = 0; i < 6; ++i)
            statuses.push_back(get("/api/screenshot").status);
    });
    (void)platform::stopService();
    shots.join();
    for (const int status : statuses)
        EXPECT_TRUE(status == 200 || status == 500) << status;
    EXPECT_TRUE(capturesAreGone());
}

// The server stops while shots run: they finish on the blocking pool with nobody to answer, and
// their captures go.
TEST_F(ScreenshotRuntimeTest, ShotsOutliveTheServerThatAskedForThem) {
    start(failingTool());
    writer_ = frameworkScreenWriter(xcode_);
    std::vector<std::unique_ptr<testing::TlsClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect());
        clients.back()->write("GET /api/screenshot HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    server_->stop();
    EXPECT_TRUE(server_->join(std::chrono::seconds(30)));
    server_.reset();
    clients.clear();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!capturesAreGone() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(capturesAreGone());
}

TEST_F(ScreenshotRuntimeTest, ScreenTextReadsEnglishAndSpanishWordsWithBoxesInPoints) {
    const std::string app = std::string(LUMVANE_RUNTIME_ROOT) + "/Library/Developer/SampleApps/Bulletin.app";
    const std::string& udid = simulator_.identifier;
    ASSERT_TRUE(simctl({"install", udid, app}));
    ASSERT_TRUE(simctl({"privacy", udid, "grant", "notifications", "com.lumvane.sample.bulletin"}));
    ASSERT_TRUE(simctl({"launch", "--terminate-running-process", udid, "com.lumvane.sample.bulletin"}));
    ASSERT_TRUE(
        simctl({"push", udid, "com.lumvane.sample.bulletin", "-"},
               R"({"aps":{"alert":{"title":"Mañana habrá reunión","body":"Meeting moved to noon"}}})"));
    start(xcode_.current().simctlPath());
    ASSERT_TRUE(simulator_.screenPoints);

    // The app draws the pushed notice after a moment; read until it shows.
    nlohmann::json lines;
    const auto shows = [&](const std::string& words) {
        for (const auto& line : lines) {
            if (line["text"].get<std::string>().find(words) != std::string::npos)
                return true;
        }
        return false;
    };
    for (int attempt = 0; attempt < 20 && !(shows("Mañana habrá reunión") && shows("Meeting moved"));
         ++attempt) {
        const Reply reply = get("/api/text");
        ASSERT_EQ(reply.status, 200) << reply.body;
        lines = nlohmann::json::parse(reply.body)["lines"];
    }
    EXPECT_TRUE(shows("Mañana habrá reunión")) << lines.dump(1);
    EXPECT_TRUE(shows("Meeting moved to noon")) << lines.dump(1);
    EXPECT_TRUE(shows("Received")) << lines.dump(1);
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 5U) << line.dump();
        const int right = line["across"].get<int>() + line["width"].get<int>();
        const int bottom = line["down"].get<int>() + line["height"].get<int>();
        EXPECT_GE(line["across"].get<int>(), 0) << line.dump();
        EXPECT_LE(right, std::lround(simulator_.screenPoints->width))
            << "points, not pixels: " << line.dump();
        EXPECT_LE(bottom, std::lround(simulator_.screenPoints->height)) << line.dump();
        EXPECT_GT(line["height"].get<int>(), 5) << line.dump();
    }
}

}  // namespace
}  // namespace lumvane::apps
