#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "certificates/Certificates.h"
#include "model/ServiceFeeds.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/trust/TrustSettings.h"
#include "server/PageServer.h"
#include "shell/AppLoopServices.h"
#include "shell/LumvaneApp.h"
#include "shell/StartUp.h"
#include "simulators/CoreSimulator.h"
#include "support/FreePort.h"
#include "support/HttpsRequest.h"
#include "support/LoopbackApp.h"
#include "support/OnMain.h"
#include "support/Service.h"
#include "support/TempFolder.h"
#include "support/TemporaryHome.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

// A request sent on a TLS connection of its own, which stays open, its reply unread, while this lives.
class PendingRequest {
  public:
    PendingRequest(std::uint16_t port, const std::string& request) {
        stream_.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        stream_.handshake(asio::ssl::stream_base::client);
        asio::write(stream_, asio::buffer(request));
    }

  private:
    asio::io_context io_;
    asio::ssl::context context_{asio::ssl::context::tls_client};
    asio::ssl::stream<asio::ip::tcp::socket> stream_{io_, context_};
};

class RecordingClipboard final : public Clipboard {
  public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;  // main executor only
};

// The owner's model as the application makes it, over the real registry, certificates, feeds and
// the simulator runtime of the build, with its own home (and so its own trust database) and page
// server on loopback.
class ModelRuntimeTest : public ::testing::Test {
  protected:
    // Runs `work` on the application's main executor and gives what it gives.
    template <typename Work>
    auto onMain(Work work) {
        return testing::onMain(*app_->mainExecutor(), std::move(work));
    }

    void SetUp() override {
        platform::useOwnRuntime(folder_);
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
    }
    void TearDown() override {
        if (app_)
            testing::endWithModel(app_, model_);
        (void)platform::stopService();
    }

    // The application over the runtime, its simulator services installed and its feeds refreshed.
    void startApp() {
        auto services = testing::loopbackServices(folder_);
        services.port = testing::freePort();
        app_ = std::make_unique<LumvaneApp>(std::move(services));
        installServices(*app_);
        app_->refreshFeeds();
    }
    // The model as the application makes it.
    std::shared_ptr<ModelCore> startModel() {
        return onMain([this] {
            model_ = std::make_unique<AppModel>(
                *app_,
                AppModel::Platform{clipboard_, folder_.file("lumvane.desktop"), [](const std::string&) {}});
            return model_->core();
        });
    }
    // Asks `read` on the main executor until it gives a value that is not empty, for 20 s at most.
    template <typename Read>
    auto waitOnMain(Read read) {
        auto value = onMain(read);
        for (auto end = std::chrono::steady_clock::now() + 20s;
             !value && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            value = onMain(read);
        }
        return value;
    }

    testing::TemporaryHome home_;
    testing::TempFolder folder_;
    std::unique_ptr<LumvaneApp> app_;
    RecordingClipboard clipboard_;
    std::unique_ptr<AppModel> model_;  // main executor only
};

TEST_F(ModelRuntimeTest, APageSignedInWithACopiedLinkIsAmongThePresences) {
    LUMVANE_REQUIRE_SERVICE(std::system("command -v certutil >/dev/null 2>&1") == 0,
                            "certutil (libnss3-tools)");
    startApp();
    app_->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                              core::Clock::system().now());
    const auto authority = app_->certificates().macAuthority();
    ASSERT_TRUE(authority);
    ASSERT_EQ(platform::trustForServers(authority->der(), "Lumvane test authority"), 0);
    AppLoopServices loopServices(*app_);
    ASSERT_EQ(loopServices.startServer().outcome, LoopServices::ServerStart::Outcome::started);
    const auto port = app_->port();

    const auto core = startModel();

    onMain([&core] {
        core->setSharing(true);
        return true;
    });
    // The trust of the machine's authority is read in the background first.
    EXPECT_TRUE(waitOnMain([&core] { return core->isSharingOn.get(); }));
    const auto [isSharing, link] = onMain([this, &core] {
        const auto created = core->createAccess("Ana", access::AccessType::control, std::nullopt, 0);
        if (!created)
            return std::pair(core->isSharingOn.get(), std::string());
        core->copyLink(created->id);
        return std::pair(core->isSharingOn.get(),
                         clipboard_.texts.empty() ? std::string() : clipboard_.texts.back());
    });
    EXPECT_TRUE(isSharing);
    ASSERT_NE(link.find(":" + std::to_string(port) + "/#token="), std::string::npos) << link;
    // The machine's own certificate is served, so the link names its fingerprint.
    ASSERT_NE(link.find("&cert="), std::string::npos) << link;
    const auto tokenStart = link.find("#token=") + 7;
    const std::string token = link.substr(tokenStart, link.find('&', tokenStart) - tokenStart);

    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    const auto signedIn =
        testing::sendHttps(port, "POST", "/auth", host, nlohmann::json{{"token", token}}.dump());
    ASSERT_EQ(signedIn.status, 200) << signedIn.head << signedIn.body;
    const auto cookie = signedIn.header("Set-Cookie").value_or("");
    const std::string secret = cookie.substr(15, cookie.find(';') - 15);
    // The page asks for its first frame and waits for it on its own connection.
    const PendingRequest frame(port, "GET /api/frame?viewer=page-1&after=0 HTTP/1.1\r\n" + host +
                                         "Cookie: lumvane_signin=" + secret + "\r\n\r\n");

    // The model's own loop refreshes every second; the page shows up at the latest on its next pass.
    std::vector<std::string> names;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        names = onMain([&core] {
            std::vector<std::string> seen;
            for (const auto& presence : core->presences.get())
                seen.push_back(presence.access.name);
            return seen;
        });
        if (!names.empty())
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(names, std::vector<std::string>{"Ana"});
}

// Shown, the stage follows the booted simulator's feed into pictures of its screen.
TEST_F(ModelRuntimeTest, TheShownStageGetsPicturesOfTheBootedSimulator) {
    startApp();
    const auto core = startModel();
    const auto stage = waitOnMain([&core]() -> std::optional<std::pair<std::string, std::string>> {
        core->setStageShown(true);
        const auto& shown = core->shownSimulator.get();
        if (!core->hasStageImage.get() || !shown || !core->stageImageDeviceID())
            return std::nullopt;
        return std::pair(shown->identifier, *core->stageImageDeviceID());
    });
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->first, stage->second);
    const auto size = onMain(
        [&core] { return std::pair(core->stageImage().get()->width, core->stageImage().get()->height); });
    EXPECT_EQ(size, std::pair(642, 1392));
}

// Every tool thread is taken while the owner installs an app and switches the settings' tabs:
// the model's reads of the apps wait for the tools without holding a tool thread themselves, so
// once the lane frees they all end, and the app the owner installed is the open one.
TEST_F(ModelRuntimeTest, TheOwnersAppReadsAndInstallsEndWhileTheToolLaneIsFull) {
    startApp();
    const auto core = startModel();
    ASSERT_TRUE(waitOnMain([&core] {
        core->settingsPaneAppeared();
        return core->shownSimulator.get().has_value();
    }));
    const std::string sampleApps = std::string(LUMVANE_RUNTIME_ROOT) + "/Library/Developer/SampleApps/";

    // The owner's install takes the page's road: a folder that is no app is refused as the page
    // refuses it, an app is installed, launched and becomes the open app.
    const auto install = [&](const std::string& path) {
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto answered = answer->get_future();
        onMain([&core, path, answer] {
            core->installApp(path,
                             [answer](std::optional<std::string> problem) { answer->set_value(problem); });
            return true;
        });
        EXPECT_EQ(answered.wait_for(120s), std::future_status::ready);
        return answered.get();
    };
    const auto refused = install(folder_.file("Nothing.app"));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("Nothing.app"), std::string::npos) << *refused;
    EXPECT_EQ(install(sampleApps + "Jotter.app"), std::nullopt);

    // Every tool thread waits until the test lets them go.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    struct Release {
        std::promise<void>& promise;
        ~Release() { promise.set_value(); }
    };
    std::optional<Release> releaseAtEnd(std::in_place, release);
    for (std::size_t thread = 0; thread < core::BlockingPool::Limits{}.toolThreads; ++thread)
        app_->blockingPool().post([released] { released.wait(); }, core::BlockingPool::Lane::Tool);

    auto listings = std::make_shared<std::atomic<int>>(0);
    onMain([&core, listings] {
        for (int tab = 0; tab < 8; ++tab) {
            core->settingsPaneActivated();
            core->listInstalledApps([listings](std::vector<OpenApp> listed) {
                if (!listed.empty())
                    ++*listings;
            });
        }
        return true;
    });
    releaseAtEnd.reset();
    const auto open = waitOnMain([&core, listings]() -> std::optional<std::string> {
        const auto& app = core->app.get();
        if (*listings < 8 || !app)
            return std::nullopt;
        return app->name;
    });
    EXPECT_EQ(open, "Jotter");
    EXPECT_EQ(listings->load(), 8);
}

// The owner's reads of the apps wait behind a full tool lane when the application ends: cut short,
// each answers at most once, with nothing, and never after the application is gone; the reads'
// owner went before it.
TEST_F(ModelRuntimeTest, AppReadsPendingWhenTheApplicationEndsAnswerNothingOnce) {
    startApp();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (std::size_t thread = 0; thread < core::BlockingPool::Limits{}.toolThreads; ++thread)
        app_->blockingPool().post([released] { released.wait(); }, core::BlockingPool::Lane::Tool);

    struct Answers {
        std::atomic<int> count{0};
        std::atomic<int> withSomething{0};
    };
    auto answers = std::make_shared<Answers>();
    {
        ServiceAppServices owner(app_->notificationCenter(), app_->openApps(), app_->appInstallServices(),
                                 app_->cooperativePool().context().get_executor());
        const simulators::Simulator simulator{.identifier = "9A2E1B4C-0000-4000-8000-000000000001"};
        owner.findOpen(simulator, [answers](std::optional<OpenApp> found) {
            ++answers->count;
            answers->withSomething += found.has_value();
        });
        owner.listInstalled(simulator, [answers](std::vector<OpenApp> listed) {
            ++answers->count;
            answers->withSomething += !listed.empty();
        });
    }
    app_->stop();
    release.set_value();
    app_->join();
    const int answered = answers->count;
    app_.reset();
    EXPECT_LE(answered, 2);
    EXPECT_EQ(answers->count.load(), answered);
    EXPECT_EQ(answers->withSomething.load(), 0);
}

}  // namespace
}  // namespace lumvane::shell
