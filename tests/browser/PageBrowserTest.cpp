#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "pageapi/PageApi.h"
#include "pageapi/PublicFiles.h"
#include "server/PageServer.h"
#include "support/Command.h"
#include "support/LoopbackApp.h"
#include "support/SelfSignedIdentity.h"
#include "support/Service.h"
#include "texts/PageapiTexts.h"

namespace lumvane::shell {
namespace {

const std::string kFolder = LUMVANE_BROWSER_TESTS_DIR;

bool browserIsThere() {
    return ::access("/usr/bin/chromium", X_OK) == 0 && !testing::commandOutput("command -v node").empty() &&
           std::filesystem::exists(kFolder + "/node_modules/playwright-core");
}

// The application's services with a page server of its own on loopback, answering to "localhost"
// with the page and the sign-in routes.
class PageBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LUMVANE_REQUIRE_SERVICE(browserIsThere(), "Chromium with node and playwright-core (scripts/setup)");
        app_ = std::make_unique<LumvaneApp>(lumvane::testing::loopbackServices(folder_));
        app_->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                                  core::Clock::system().now());
        auto rows = server::resourceRoutes();
        server::addRoutes(
            rows, pageapi::openRoutes(
                      app_->gate(), std::make_shared<const pageapi::AgentRoutes>(
                                        pageapi::standardAgentServices(*app_->gate(), 0, app_->defaults()))));
        auto routes = std::make_shared<const server::Routes>(std::move(rows));
        auto started = server::PageServer::start(
            lumvane::testing::makeSelfSignedIdentity(), 0, std::string("127.0.0.1"), app_->gate(),
            server::IdleAllowance::standard(), app_->cooperativePool(), app_->blockingPool(), {},
            std::make_shared<const server::ServedResources>(
                pageapi::loadPageResources(LUMVANE_RESOURCES_DIR)),
            std::move(routes));
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
    }

    void TearDown() override {
        if (server_) {
            server_->stop();
            server_->join(LumvaneApp::kJoinLimit);
        }
    }

    // What Chromium shows at `path` (with its fragment) for a person who reads `language`.
    nlohmann::json open(const std::string& path, const std::string& language) {
        const std::string address = "https://localhost:" + std::to_string(server_->port()) + path;
        const std::string output = testing::commandOutput("node '" + kFolder + "/open-page.mjs' '" + address +
                                                          "' " + language + " 2>&1");
        const auto shown = nlohmann::json::parse(output, nullptr, false);
        EXPECT_TRUE(shown.is_object()) << output;
        return shown.is_object() ? shown : nlohmann::json::object();
    }

    lumvane::testing::TempFolder folder_;
    std::unique_ptr<LumvaneApp> app_;
    std::shared_ptr<server::PageServer> server_;
};

// A link whose token the server does not know: the token leaves the address bar, the page shows
// the server's own sentence under its title and next step, in the person's language, and the page
// runs without a script error or a blocked inline block.
TEST_F(PageBrowserTest, AnInvalidLinkShowsTheServersSentenceInThePagesLanguage) {
    struct Case {
        std::string language;
        core::Language texts;
        std::string title;
        std::string next;
    };
    const Case cases[] = {
        {"en", core::Language::english, "This link does not work",
         "Open the link you were sent again, or ask the person who shared it for a new one."},
        {"es", core::Language::spanish, "Este enlace no funciona",
         "Vuelve a abrir el enlace que te enviaron o pide uno nuevo a quien lo compartió."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const auto shown = open("/#token=not-a-token&cert=a+b/c=", c.language);
        EXPECT_EQ(shown.value("address", ""), "https://localhost:" + std::to_string(server_->port()) + "/");
        EXPECT_EQ(shown.value("lang", ""), c.language);
        EXPECT_EQ(shown.value("title", ""), c.title);
        EXPECT_EQ(shown.value("sentence", ""), texts::server_msg_this_link_not_valid().text(c.texts));
        EXPECT_EQ(shown.value("next", ""), c.next);
        EXPECT_EQ(shown.value("scriptErrors", nlohmann::json::array()), nlohmann::json::array());
        EXPECT_EQ(shown.value("violations", nlohmann::json::array()), nlohmann::json::array());
    }
}

}  // namespace
}  // namespace lumvane::shell
