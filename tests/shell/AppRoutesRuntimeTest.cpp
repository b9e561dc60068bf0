/*
 * Drives the application over HTTPS against the simulator runtime of the build and checks the
 * replies of its routes together with their effect in the simulator. SetUp starts the application
 * and its page server, signs an agent in, finds the booted simulator and installs two sample apps;
 * send then carries the sign-in cookie. The tests act through the routes and look behind them with
 * simctl: running processes, photo files, screen captures. simctl also changes the simulator
 * without the application being told. Effects that take time are polled up to a limit.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "imaging/Image.h"
#include "input/ElementRefs.h"
#include "input/TreeReader.h"
#include "model/ServiceFeeds.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "shell/LumvaneApp.h"
#include "shell/StartUp.h"
#include "simulators/CoreSimulator.h"
#include "simulators/ToolRunner.h"
#include "support/CapturedLog.h"
#include "support/CommaLocale.h"
#include "support/FreePort.h"
#include "support/HttpsRequest.h"
#include "support/LoopbackApp.h"
#include "support/LoopbackServer.h"
#include "support/SelfSignedIdentity.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSampleApps = std::string(LUMVANE_RUNTIME_ROOT) + "/Library/Developer/SampleApps/";
constexpr char kBulletin[] = "com.lumvane.sample.bulletin";

// A red 2 × 1 PNG.
core::Bytes smallPNG() {
    auto image = imaging::Image::make(2, 1);
    // Four bytes a pixel: offset 2 is red and offset 3 alpha, so bytes 2, 3, 6 and 7 are set.
    for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
        image.pixels[at + 2] = 255;
        image.pixels[at + 3] = 255;
    }
    return *imaging::encodePNG(image);
}

// The application over the simulator runtime of the build, its page server on loopback, and an
// agent signed in with a control access; the sample apps are installed in the booted simulator.
class AppRoutesRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The runtime is pointed at this test's folder before the services are made, so what the
        // simulator stores lands there, where photos looks for it.
        platform::useOwnRuntime(folder);
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        auto services = testing::loopbackServices(folder);
        services.port = testing::freePort();
        app = std::make_unique<LumvaneApp>(std::move(services));
        installServices(*app);
        app->refreshFeeds();
        app->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                                 core::Clock::system().now());
        // An ASSERT that fails in SetUp skips the test body but not TearDown, which is why
        // TearDown checks app before using it.
        ASSERT_TRUE(app->startPageServer(testing::makeSelfSignedIdentity()));
        port = app->pageServer()->port();
        const auto signedIn = send("POST", "/api/agent", R"({"name":"Robot"})");
        ASSERT_EQ(signedIn.status, 200) << signedIn.body;
        const auto cookie = signedIn.header("Set-Cookie").value_or("");
        // 15 is the length of "lumvane_signin=", and the value runs from there to the first
        // semicolon: in "lumvane_signin=abc; Path=/" the semicolon is at 18, which leaves the 3
        // characters abc.
        cookieLine = "Cookie: lumvane_signin=" + cookie.substr(15, cookie.find(';') - 15) + "\r\n";
        const auto listing = nlohmann::json::parse(simctl({"list", "--json"}).output, nullptr, false);
        udid = platform::testDevices(listing).booted;
        ASSERT_FALSE(udid.empty());
        for (const char* bundle : {"Bulletin.app", "Jotter.app"})
            ASSERT_EQ(simctl({"install", udid, kSampleApps + bundle}).status, 0);
    }
    void TearDown() override {
        if (app) {
            // The application is stopped, waited for and destroyed before stopService, so it does
            // not lose the simulator service while it still works.
            app->stop();
            app->join();
            app.reset();
        }
        (void)platform::stopService();
    }

  public:
    // The simulator's launchctl listing.
    std::string runningList() { return simctl({"spawn", udid, "launchctl", "list"}).output; }

  protected:
    // Status -1 stands for a tool that gave no result, so a check for status 0 fails then too and
    // no caller has to look at an optional.
    simulators::ToolResult simctl(const std::vector<std::string>& arguments) {
        return simulators::runTool(app->xcode().current().simctlPath(), arguments, std::nullopt, false, {},
                                   60)
            .value_or(simulators::ToolResult{-1, ""});
    }
    // Each header line passed in lines must bring its own line end, as the text is put straight
    // behind the Host and cookie lines. Before the sign-in the cookie line is empty.
    testing::HttpsReply send(const std::string& method, const std::string& path, const std::string& body = "",
                             const std::string& lines = "") {
        return testing::sendHttps(port, method, path, "Host: localhost\r\n" + cookieLine + lines, body);
    }
    // Pushes `title` until the app log shows the app received it: the log stream follows the open
    // app from the first poll on and reports only what comes after its start. The messages seen.
    std::vector<std::string> pushUntilLogged(const std::string& title) {
        std::vector<std::string> messages;
        // Where the log stands now: the polls below start from this number, so entries from before
        // are left out.
        std::int64_t after = send("GET", "/api/log?wait=0").json().value("next", std::int64_t{0});
        const auto seen = [&] {
            return std::find(messages.begin(), messages.end(), "Bulletin received " + title) !=
                   messages.end();
        };
        // A push that arrives before the log stream has started does not show in the log, so it is
        // sent again, at most 10 times with about 3 seconds of polling each. The app may therefore
        // receive the title more than once.
        for (int attempt = 0; attempt < 10 && !seen(); ++attempt) {
            EXPECT_EQ(send("POST", "/api/push", nlohmann::json{{"title", title}}.dump()).status, 200);
            for (auto end = std::chrono::steady_clock::now() + 3s;
                 !seen() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
                const auto batch = send("GET", "/api/log?wait=0&after=" + std::to_string(after)).json();
                for (const auto& entry : batch["entries"])
                    messages.push_back(entry["message"]);
                after = batch.value("next", after);
            }
        }
        return messages;
    }
    // The files of the booted simulator's photo library.
    std::vector<fs::path> photos() {
        std::vector<fs::path> found;
        std::error_code error;
        // With the error-code forms, a folder that vanishes during the walk ends it, and the files
        // found so far are returned, instead of an exception ending the test.
        for (fs::recursive_directory_iterator entry(folder.path(), error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->is_regular_file() &&
                entry->path().parent_path().string().ends_with("Media/DCIM/100APPLE"))
                found.push_back(entry->path());
        }
        return found;
    }

    // The mean brightness (0 to 255) of the booted simulator's screen as the simulator tool
    // captures it; -1 when it cannot.
    double screenBrightness() {
        const auto path = folder.file("screen.png");
        if (simctl({"io", udid, "screenshot", "--type=png", path}).status != 0)
            return -1;
        std::ifstream file(path, std::ios::binary);
        const core::Bytes png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto image = imaging::decodeImage(png);
        if (!image || image->pixels.empty())
            return -1;
        // Each pixel counts as the mean of its three colour bytes, with alpha left out: a pure red
        // pixel, 0, 0 and 255, counts 85. The sum is then divided by the number of pixels.
        double sum = 0;
        for (std::size_t at = 0; at + 3 < image->pixels.size(); at += 4)
            sum += (image->pixels[at] + image->pixels[at + 1] + image->pixels[at + 2]) / 3.0;
        return sum / static_cast<double>(image->pixels.size() / 4);
    }
    void openBulletin() {
        const auto opened =
            send("POST", "/api/apps/open", std::string(R"({"identifier":")") + kBulletin + "\"}");
        // A failed ASSERT returns from this helper alone; the test that called it goes on.
        ASSERT_EQ(opened.status, 200) << opened.body;
    }

    // Declared before app, so it is destroyed after it and the folder is there as long as the
    // application is.
    testing::TempFolder folder;
    std::unique_ptr<LumvaneApp> app;
    std::uint16_t port = 0;
    // A whole header line with its line end, or empty before the sign-in, so send can join it in
    // without a check.
    std::string cookieLine;
    std::string udid;
};

TEST_F(AppRoutesRuntimeTest, AnInstalledAppIsListedWithItsWidestIconAndOpens) {
    const auto listed = send("GET", "/api/apps");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const auto apps = listed.json()["apps"];
    ASSERT_EQ(apps.size(), 2U) << listed.body;
    EXPECT_EQ(apps[0]["name"], "Bulletin");
    EXPECT_EQ(apps[1]["name"], "Jotter");
    EXPECT_EQ(apps[0]["isOpen"], false);
    EXPECT_TRUE(apps[0]["iconKey"].get<std::string>().ends_with(" 2.0.1 201")) << apps[0]["iconKey"];

    // The icons are 120, 152 and 180 pixels wide: the widest comes back, encoded anew.
    const auto icon = send("GET", std::string("/api/apps/icon?identifier=") + kBulletin);
    ASSERT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("Cache-Control"), "private, max-age=3600");
    const auto decoded = imaging::decodeImage(core::Bytes(icon.body.begin(), icon.body.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 180);
    // A missing parameter is a bad request, while an empty one is looked up and not found. The
    // open route below makes the same split: a number as the identifier is 400, an unknown app
    // 404.
    EXPECT_EQ(send("GET", "/api/apps/icon").status, 400);
    EXPECT_EQ(send("GET", "/api/apps/icon?identifier=").status, 404);

    EXPECT_EQ(send("POST", "/api/apps/open", R"({"identifier":5})").status, 400);
    EXPECT_EQ(send("POST", "/api/apps/open", R"({"identifier":"com.example.none"})").status, 404);
    const auto opened = send("POST", "/api/apps/open", std::string(R"({"identifier":")") + kBulletin + "\"}");
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.json(), (nlohmann::json{{"app", "Bulletin"}}));
    EXPECT_EQ(send("GET", "/api/apps").json()["apps"][0]["isOpen"], true);
    // The owner's model finds the same open app.
    ServiceAppServices owner(app->notificationCenter(), app->openApps(), app->appInstallServices(),
                             app->cooperativePool().context().get_executor());
    // findOpen answers through a callback that may run on another thread. The promise keeps the
    // value even if it is set before the future is taken, and the limit of 30 seconds turns a
    // missing answer into a failure instead of a hang.
    std::promise<std::optional<OpenApp>> found;
    owner.findOpen(simulators::Simulator{.identifier = udid},
                   [&found](std::optional<OpenApp> open) { found.set_value(std::move(open)); });
    auto answer = found.get_future();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    const auto open = answer.get();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->name, "Bulletin");
    // The open app is the one the actions act on.
    const auto mismatch =
        send("POST", "/api/app", R"({"action":"close","identifier":"com.lumvane.sample.jotter"})");
    // Bulletin is open while the request names Jotter, so the close is refused as a conflict.
    EXPECT_EQ(mismatch.status, 409) << mismatch.body;
}

TEST_F(AppRoutesRuntimeTest, APushReachesTheOpenAppOnlyWithPermissionAndItsLogShowsIt) {
    // The order of the steps carries the test: no open app, then an open app without permission,
    // then a title of blanks, then the grant that lets the push through.
    EXPECT_EQ(send("POST", "/api/push", R"({"title":"Hi"})").json()["reason"], "noOpenApp");
    ASSERT_EQ(send("POST", "/api/apps/open", std::string(R"({"identifier":")") + kBulletin + "\"}").status,
              200);
    const auto refused = send("POST", "/api/push", R"({"title":"Hi"})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json()["error"], "Bulletin has no permission to show notifications.");
    EXPECT_EQ(send("POST", "/api/push", R"({"title":"   "})").status, 400);

    const auto granted =
        send("POST", "/api/app",
             std::string(R"({"action":"grant","service":"all","identifier":")") + kBulletin + "\"}");
    ASSERT_EQ(granted.status, 200) << granted.body;
    const auto messages = pushUntilLogged("Tea is ready");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Bulletin received Tea is ready"), messages.end())
        << ::testing::PrintToString(messages);

    // Removed behind the open-app lookup's back: any other failure names the simulator and the app.
    ASSERT_EQ(simctl({"uninstall", udid, kBulletin}).status, 0);
    // The application still takes Bulletin for the open app, so the push is tried and fails. The
    // reply has no reason field, unlike the one for no open app, so a caller can tell the two
    // apart.
    const auto failed = send("POST", "/api/push", R"({"title":"Hi"})");
    EXPECT_EQ(failed.status, 409) << failed.body;
    const std::string error = failed.json().value("error", "");
    EXPECT_TRUE(error.ends_with(" did not accept the notification for Bulletin.") && error.size() > 45)
        << error;
    EXPECT_FALSE(failed.json().contains("reason"));
}

TEST_F(AppRoutesRuntimeTest, AnUploadedPhotoIsInThePhotoLibrary) {
    const auto png = smallPNG();
    const std::string body(png.begin(), png.end());
    const auto before = photos().size();
    std::vector<std::string> lines;
    {
        // The log line's seconds have a full stop whatever the owner's locale.
        testing::CommaLocale comma;
        // Without the comma locale in force the seconds would have a full stop anyway, and the
        // match below would prove nothing.
        ASSERT_TRUE(comma.isActive());
        testing::CapturedLog log;
        const auto added = send("POST", "/api/media", body, "X-File-Name: red%20dot.PNG\r\n");
        ASSERT_EQ(added.status, 200) << added.body;
        EXPECT_EQ(added.json(), (nlohmann::json{{"outcome", "done"}}));
        // Copied out because the captured log ends with this block.
        lines = log.lines();
    }
    // regex_match needs the whole line to fit, so seconds written as 0,4 would not match. The
    // count of 1 also rules out a second such line for the same upload.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return std::regex_match(
                                    line, std::regex("addmedia [0-9]+ KB to .+: done in [0-9]+\\.[0-9] s"));
                            }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(photos().size(), before + 1);
    const auto refused = send("POST", "/api/media", body, "X-File-Name: notes.txt\r\n");
    EXPECT_EQ(refused.status, 415) << refused.body;
    EXPECT_EQ(photos().size(), before + 1);

    // A kind the simulator's library does not take: refused naming the simulator and the file,
    // and logged as failed.
    {
        testing::CapturedLog log;
        // The name passes the check that stopped notes.txt, and the refusal comes from the
        // simulator's side, hence 422 and not 415.
        const auto rejected = send("POST", "/api/media", body, "X-File-Name: dot.heif\r\n");
        EXPECT_EQ(rejected.status, 422) << rejected.body;
        const std::string error = rejected.json().value("error", "");
        // The ending has 25 characters, so a longer error means that something, the simulator's
        // name, stands before it.
        EXPECT_TRUE(error.ends_with(" did not accept dot.heif.") && error.size() > 25) << error;
        const auto logged = log.lines();
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [](const std::string& line) {
                                    return std::regex_match(
                                        line, std::regex("addmedia 0 KB to .+: failed in [0-9]+\\.[0-9] s"));
                                }),
                  1)
            << ::testing::PrintToString(logged);
    }
    // Over 500 MiB: refused from its declared length, before any of it is sent.
    testing::TlsClient client(port);
    // 524288001 is 500 × 1024 × 1024 + 1, one byte over. A bare client is used so that the head
    // can go out without the body it declares.
    ASSERT_TRUE(client.write("POST /api/media HTTP/1.1\r\nHost: localhost\r\n" + cookieLine +
                             "X-File-Name: big.mov\r\nContent-Length: 524288001\r\n\r\n"));
    auto& read = client.buffered();
    // The work is in the condition: it receives until the blank line after the reply's head is in
    // the buffer or no more bytes come.
    while (read.find("\r\n\r\n") == std::string::npos &&
           client.receive() == testing::TlsClient::Seen::bytes) {
    }
    EXPECT_TRUE(read.starts_with("HTTP/1.1 413 ")) << read;
    EXPECT_EQ(photos().size(), before + 1);
}

// Whether the booted simulator runs the app.
bool isRunning(AppRoutesRuntimeTest& test, const std::string& identifier);

TEST_F(AppRoutesRuntimeTest, AppActionsRestartTheChosenAppAndRefuseWhatTheToolFails) {
    const auto act = [this](const std::string& body) { return send("POST", "/api/app", body); };
    // Starts with a comma and ends with the closing brace, so it completes a body left open:
    // {"action":"close" becomes {"action":"close","identifier":"com.lumvane.sample.bulletin"}.
    const std::string bulletin = std::string(R"(,"identifier":")") + kBulletin + "\"}";
    openBulletin();
    ASSERT_EQ(act(R"({"action":"close")" + bulletin).status, 200);
    EXPECT_FALSE(isRunning(*this, kBulletin));
    // The chosen app is started again though it does not run.
    const auto reopened = act(R"({"action":"reopen"})");
    EXPECT_EQ(reopened.status, 200) << reopened.body;
    EXPECT_EQ(reopened.json(), (nlohmann::json{{"outcome", "done"}}));
    EXPECT_TRUE(isRunning(*this, kBulletin));

    // Removed behind the open-app lookup's back, the app is still the open one for each action
    // until one that changes what runs fails: that one drops the lookup.
    EXPECT_EQ(send("POST", "/api/push", R"({"title":"Hi"})").status, 409);  // looks the open app up
    ASSERT_EQ(simctl({"uninstall", udid, kBulletin}).status, 0);
    testing::CapturedLog log;
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    // The rows depend on their order. The first three fail yet leave the open-app lookup alone;
    // the failed close drops it, so uninstall finds no open app and gets 409 in place of 500.
    const Case cases[] = {
        {R"({"action":"resetPermissions")" + bulletin, 500,
         "The permissions of Bulletin could not be reset."},
        {R"({"action":"grant","service":"photos")" + bulletin, 500,
         "That permission could not be granted to Bulletin."},
        {R"({"action":"revoke","service":"photos")" + bulletin, 500,
         "That permission could not be taken from Bulletin."},
        {R"({"action":"close")" + bulletin, 500, "Bulletin could not be closed."},
        {R"({"action":"uninstall")" + bulletin, 409, "No app is open in the simulator. Open one first."},
    };
    for (const auto& c : cases) {
        const auto reply = act(c.body);
        EXPECT_EQ(reply.status, c.status) << c.body << " " << reply.body;
        EXPECT_EQ(reply.json().value("error", ""), c.error) << c.body;
    }
    std::vector<std::string> failed;
    // The simulator's name is cut off so that the lines can be compared: "close Bulletin on Phone:
    // failed" becomes "close Bulletin on ", 4 being the length of " on ". The refused uninstall
    // must leave no failed line.
    for (const auto& line : log.lines())
        if (line.ends_with(": failed"))
            failed.push_back(line.substr(0, line.find(" on ") + 4));
    EXPECT_EQ(failed, (std::vector<std::string>{"resetPermissions Bulletin on ", "grant photos Bulletin on ",
                                                "revoke photos Bulletin on ", "close Bulletin on "}));
}

// The element of that label in a "GET /api/tree" reply, or null.
nlohmann::json elementLabelled(const nlohmann::json& tree, const std::string& label) {
    // The first match in the order of the reply wins. An element without a label counts as having
    // an empty one, and a tree without elements as an empty list.
    for (const auto& element : tree.value("elements", nlohmann::json::array())) {
        if (element.value("label", "") == label)
            return element;
    }
    return nullptr;
}

TEST_F(AppRoutesRuntimeTest, AnAgentReadsTheTreeAndTapsAnElementByItsReference) {
    ASSERT_EQ(send("POST", "/api/apps/open", std::string(R"({"identifier":")") + kBulletin + "\"}").status,
              200);
    // The app draws its first screen a moment after it opens.
    testing::HttpsReply read;
    nlohmann::json settings;
    // Polls for up to 10 seconds until Settings is in the tree. read is declared outside the loop,
    // so the last reply serves both the failure message and the rest of the test.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         settings.is_null() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
        read = send("GET", "/api/tree");
        if (read.status == 200)
            settings = elementLabelled(read.json(), "Settings");
    }
    ASSERT_FALSE(settings.is_null()) << read.status << " " << read.body;
    const auto tree = read.json();
    EXPECT_EQ(tree["app"]["name"], "Bulletin");
    EXPECT_EQ(tree["app"]["identifier"], kBulletin);
    EXPECT_FALSE(tree.contains("isTruncated"));
    EXPECT_EQ(settings["role"], "tab");
    EXPECT_EQ(settings["depth"], 2);
    // The Settings tab's text must be missing here, or finding it later would not show that the
    // tap worked.
    EXPECT_TRUE(elementLabelled(tree, "Notifications are not allowed").is_null());
    // The edit menu's "Paste" titles of the runtime, in each of its languages.
    EXPECT_EQ(app->treeReader()->pasteTitles(udid), (std::set<std::string>{"Paste", "Pegar"}));
    // The same screen read again gives the same references.
    EXPECT_EQ(elementLabelled(send("GET", "/api/tree").json(), "Settings")["ref"], settings["ref"]);

    // Bad references are refused before anything is sent.
    for (const char* ref : {"e0", "e01", "E1", "e1x", "e-1", "e", "e999999"}) {
        const auto refused = send("POST", "/api/input", nlohmann::json{{"type", "tap"}, {"ref", ref}}.dump());
        EXPECT_EQ(refused.status, 400) << ref << " " << refused.body;
        EXPECT_EQ(refused.json()["reason"], "unknownRef") << ref;
    }
    // Built once, because the same tap is sent again at the end, when its reference must have been
    // forgotten.
    const auto tap = nlohmann::json{{"type", "tap"}, {"ref", settings["ref"]}}.dump();
    testing::HttpsReply tapped;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms)) {
        // Admission waits for the feed's first frame.
        tapped = send("POST", "/api/input", tap);
        // 503 means not ready yet and is tried again; another status ends the loop, and the check
        // after it judges the last reply.
        if (tapped.status != 503)
            break;
    }
    ASSERT_EQ(tapped.status, 200) << tapped.body;
    EXPECT_EQ(tapped.json(), (nlohmann::json{{"outcome", "done"}}));
    // A wait for the Settings tab's text reads it in the tree, whatever its case and accents.
    const auto waited = send("GET", "/api/wait?text=NOTIFICATIONS%20ARE%20NOT%20ALL%C3%96WED&timeout=5");
    // %C3%96 in the query is Ö, so ALLÖWED has to match the label's "allowed".
    ASSERT_EQ(waited.status, 200) << waited.body;
    EXPECT_EQ(waited.json()["found"], true) << waited.body;
    EXPECT_FALSE(elementLabelled(send("GET", "/api/tree").json(), "Notifications are not allowed").is_null());

    // The Received tab's text is hidden now: its reference names an element that left.
    const auto empty = elementLabelled(tree, "No notifications yet");
    ASSERT_FALSE(empty.is_null());
    const auto gone =
        send("POST", "/api/input", nlohmann::json{{"type", "tap"}, {"ref", empty["ref"]}}.dump());
    // The reference comes from the tree read before the tap. It is still known, so the answer is
    // 409 with elementGone and not 400 with unknownRef.
    EXPECT_EQ(gone.status, 409) << gone.body;
    EXPECT_EQ(gone.json()["reason"], "elementGone");
    // Once more than 5000 other elements were named, the oldest references are forgotten.
    std::vector<input::TreeElement> others(input::ElementRefs::kLimit + 1);
    // Each made-up element has its own number, 1,000,000 + i, so none is taken for another. One
    // more than the limit pushes out the earlier references, among them the one in tap.
    for (std::size_t i = 0; i < others.size(); ++i)
        others[i] = input::TreeElement{.identity = {1, 1'000'000 + i}, .role = "staticText"};
    (void)app->elementRefs().refs(others, udid);
    const auto forgotten = send("POST", "/api/input", tap);
    EXPECT_EQ(forgotten.status, 400) << forgotten.body;
    EXPECT_EQ(forgotten.json()["reason"], "unknownRef");
    EXPECT_NE(forgotten.body.find("5000"), std::string::npos) << forgotten.body;
}

TEST_F(AppRoutesRuntimeTest, EachKindOfSavedSettingIsWrittenAndReadBack) {
    EXPECT_EQ(send("GET", "/api/app/defaults").json()["reason"], "noOpenApp");
    openBulletin();
    struct Row {
        const char* key;
        const char* value;
        const char* kind;
        nlohmann::json read;
    };
    // Values are taken as a person may type them: "Sí" is read back as true, "+7" as 7, and "1,5"
    // as 1.5 with the comma as decimal mark. The key that begins with a dash must be taken as a
    // key and not as an option.
    const Row rows[] = {
        {"isOn", "Sí", "bool", true},
        {"count", "+7", "number", 7},
        {"ratio", "1,5", "number", 1.5},
        {"-title", "hola", "text", "hola"},
    };
    for (const auto& row : rows) {
        const auto written =
            send("POST", "/api/app/defaults",
                 nlohmann::json{
                     {"identifier", kBulletin}, {"key", row.key}, {"value", row.value}, {"kind", row.kind}}
                     .dump());
        EXPECT_EQ(written.status, 200) << row.key << " " << written.body;
    }
    const auto read = send("GET", "/api/app/defaults");
    ASSERT_EQ(read.status, 200) << read.body;
    const auto values = read.json();
    EXPECT_EQ(values["app"], "Bulletin");
    EXPECT_EQ(values["domain"], kBulletin);
    EXPECT_EQ(values["domains"][0], kBulletin);
    for (const auto& row : rows)
        EXPECT_EQ(values["values"][row.key], row.read) << row.key;

    EXPECT_EQ(send("POST", "/api/app/defaults",
                   nlohmann::json{{"identifier", kBulletin}, {"key", "-title"}, {"removes", true}}.dump())
                  .status,
              200);
    EXPECT_FALSE(send("GET", "/api/app/defaults").json()["values"].contains("-title"));
    const auto otherApp = send("POST", "/api/app/defaults",
                               R"({"identifier":"com.lumvane.sample.jotter","key":"k","value":"v"})");
    EXPECT_EQ(otherApp.status, 409);
    EXPECT_EQ(otherApp.json()["error"], "The open app is Bulletin now. Look again and retry.");

    // The domains were listed by the reads above. A domain the app makes afterwards is found once
    // the change lists them again; a domain that does not exist is refused.
    ASSERT_EQ(simctl({"spawn", udid, "defaults", "-container", kBulletin, "write", "com.lumvane.later",
                      "made", "-string", "before"})
                  .status,
              0);
    struct DomainRow {
        const char* domain;
        int status;
    };
    const DomainRow domainRows[] = {{"com.lumvane.later", 200}, {"no.such", 400}};
    for (const auto& row : domainRows) {
        const auto changed =
            send("POST", "/api/app/defaults",
                 nlohmann::json{
                     {"identifier", kBulletin}, {"key", "made"}, {"value", "after"}, {"domain", row.domain}}
                     .dump());
        EXPECT_EQ(changed.status, row.status) << row.domain << " " << changed.body;
    }
    // The value was "before" when the domain was made, so "after" shows that the change reached
    // that domain.
    auto later = send("GET", "/api/app/defaults?domain=com.lumvane.later").json();
    EXPECT_EQ(later["domain"], "com.lumvane.later");
    EXPECT_EQ(later["values"]["made"], "after");
}

// The app may store text that is not UTF-8: the values cannot be written out as JSON, and the read
// says so instead of answering an empty object.
TEST_F(AppRoutesRuntimeTest, SavedSettingsThatCannotBeWrittenOutAsJSONAnswer500) {
    openBulletin();
    // Written with simctl, as a JSON request could not carry this text: E9 is é in Latin-1, but in
    // UTF-8 it opens a three-byte sequence whose other bytes never come.
    ASSERT_EQ(simctl({"spawn", udid, "defaults", "-container", kBulletin, "write", kBulletin, "name",
                      "-string", "caf\xe9"})
                  .status,
              0);
    const auto read = send("GET", "/api/app/defaults");
    EXPECT_EQ(read.status, 500) << read.body;
    EXPECT_EQ(read.json()["error"], "The saved settings of the open app could not be read.");
}

TEST_F(AppRoutesRuntimeTest, ADarkAppearanceTurnsTheScreenDarkAndOnlyAnAppliedLocationIsRemembered) {
    ASSERT_EQ(send("POST", "/api/environment", R"({"appearance":"light"})").status, 200);
    const auto waitFor = [this](const std::function<bool(double)>& holds) {
        // Up to 50 captures with 100 ms between them. The last brightness is returned whether or
        // not the condition was met, so the caller checks it again.
        double brightness = -1;
        for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(100ms)) {
            brightness = screenBrightness();
            if (holds(brightness))
                break;
        }
        return brightness;
    };
    // The simulator starts light; the brightest of a few captures is past any late repaint.
    double light = -1;
    for (int i = 0; i < 3; ++i, std::this_thread::sleep_for(200ms))
        light = std::max(light, screenBrightness());
    ASSERT_GT(light, 0);
    const auto dark = send("POST", "/api/environment",
                           R"({"appearance":"dark","location":{"latitude":48,"longitude":2.3522}})");
    ASSERT_EQ(dark.status, 200) << dark.body;
    EXPECT_EQ(dark.json()["appearance"], "dark");
    EXPECT_FALSE(dark.json().contains("location")) << "the location was not set, so it is not remembered";
    // A failed capture gives -1, which would pass for dark; the test for 0 or more keeps waiting
    // then. With a light screen of 200 the dark one must fall below 100.
    const double darkened =
        waitFor([light](double brightness) { return brightness >= 0 && brightness < light / 2; });
    EXPECT_LT(darkened, light / 2) << "light " << light;

    const auto located =
        send("POST", "/api/environment", R"({"location":{"latitude":48,"longitude":2.3522}})");
    ASSERT_EQ(located.status, 200) << located.body;
    const auto reading = send("GET", "/api/environment").json();
    EXPECT_EQ(reading["appearance"], "dark");
    EXPECT_EQ(reading["location"], (nlohmann::json{{"latitude", 48.0}, {"longitude", 2.3522}}));
    EXPECT_EQ(send("POST", "/api/environment", R"({"appearance":"sepia"})").status, 400);

    // An address without a scheme is refused, while blanks around a full one are tolerated.
    EXPECT_EQ(send("POST", "/api/open", R"({"address":"example.com"})").status, 400);
    EXPECT_EQ(send("POST", "/api/open", R"({"address":" https://example.com/ "})").status, 200);
}

TEST_F(AppRoutesRuntimeTest, ARecordingOfThreeSecondsDownloadsAsAMovieThatGStreamerReads) {
    // The recording's folder and files, whoever writes them, are this user's alone.
    testing::TempFolder temporary;
    const char* previous = std::getenv("TMPDIR");
    // The value is copied, since setenv may make the pointer from getenv invalid; later previous
    // just tells whether the variable was set.
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // Permissions by kind: an entry directly under the temporary folder is filed as "folder",
    // deeper ones under their extension. Comparing the whole map also shows that no other kind of
    // file was left there.
    const auto modes = [&] {
        std::map<std::string, fs::perms> found;
        for (const auto& entry : fs::recursive_directory_iterator(temporary.path())) {
            const auto name = entry.path().parent_path() == temporary.path()
                                  ? std::string("folder")
                                  : entry.path().extension().string();
            found[name] = entry.symlink_status().permissions() & fs::perms::all;
        }
        return found;
    };
    EXPECT_EQ(send("GET", "/api/recording").status, 404);
    ASSERT_EQ(send("POST", "/api/recording", R"({"action":"start"})").status, 200);
    EXPECT_EQ(send("POST", "/api/recording", R"({"action":"start"})").status, 409);
    std::this_thread::sleep_for(3s);
    const auto stopped = send("POST", "/api/recording", R"({"action":"stop"})");
    const auto mine = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(modes(), (std::map<std::string, fs::perms>{
                           {"folder", fs::perms::owner_all}, {".mov", mine}, {".txt", mine}}));
    // Put back before the next ASSERT, which on failure would leave the test at once and pass the
    // changed variable on to the tests after it.
    if (previous != nullptr)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_EQ(stopped.status, 200) << stopped.body;
    const auto movie = send("GET", "/api/recording");
    ASSERT_EQ(movie.status, 200) << movie.body;
    EXPECT_EQ(movie.header("Content-Type"), "video/quicktime");
    EXPECT_EQ(movie.header("Cache-Control"), "no-store");
    EXPECT_TRUE(movie.header("Content-Disposition").value_or("").ends_with("%2Emov"))
        << *movie.header("Content-Disposition");
    const auto path = folder.file("movie.mov");
    std::ofstream(path, std::ios::binary) << movie.body;
    const auto discovered =
        simulators::runTool("/usr/bin/gst-discoverer-1.0", {path}, std::nullopt, true, {}, 60);
    ASSERT_TRUE(discovered);
    EXPECT_EQ(discovered->status, 0) << discovered->output;
    EXPECT_NE(discovered->output.find("container #0: Quicktime"), std::string::npos) << discovered->output;
    // The pause was 3 seconds; 2 to just under 6 are accepted, as starting and stopping take time
    // of their own.
    EXPECT_TRUE(std::regex_search(discovered->output, std::regex("Duration: 0:00:0[2-5]\\.")))
        << discovered->output;
    EXPECT_EQ(send("GET", "/api/recording").body, movie.body) << "a second download gives the same movie";
}

bool isRunning(AppRoutesRuntimeTest& test, const std::string& identifier) {
    // launchctl lists a running app as UIKitApplication: with its identifier and then a bracket.
    // Searching for the bracket too ends the identifier, so com.example.app does not match
    // com.example.app2.
    return test.runningList().find("UIKitApplication:" + identifier + "[") != std::string::npos;
}

}  // namespace
}  // namespace lumvane::shell
